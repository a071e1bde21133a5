#include "script/sql_history.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/preferences.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/format.h"
#include "tabula/table/table.h"
#include "tabula/transfer/table_transfer.h"

namespace script {

namespace {

namespace tt = tabula::table;
using tabula::Status;
using tabula::Value;

constexpr int kCodePage = 1252;

tt::FieldList historyFields() {
  tt::FieldList fields{tt::makeField("EXECUTED", tt::FieldType::DateTime, 8),
                       tt::makeField("ROWS", tt::FieldType::Numeric, 12),
                       tt::makeField("CONNECTION", tt::FieldType::Memo),
                       tt::makeField("STATEMENT", tt::FieldType::Memo)};
  // Texts are kept as the program holds them (UTF-8), untranslated.
  fields[2].flags |= tt::kFieldBinary;
  fields[3].flags |= tt::kFieldBinary;
  return fields;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(lowerAscii(s.substr(b, i - b)));
  }
  return out;
}

bool sqlNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The word `word` (case ignored, whole) at `at`.
bool wordAt(const std::string& s, std::size_t at, std::string_view word) {
  if (at > 0 && sqlNameChar(s[at - 1])) return false;
  if (s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(s[at + k])) != word[k]) return false;
  return at + word.size() == s.size() || !sqlNameChar(s[at + word.size()]);
}

std::size_t skipBlanks(const std::string& s, std::size_t p) {
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  return p;
}

std::size_t skipWord(const std::string& s, std::size_t p) {
  while (p < s.size() && sqlNameChar(s[p])) ++p;
  return p;
}

// Masks the quoted text opening at `p` (a doubled quote stays inside); the
// position after the closing quote.
std::size_t maskQuoted(std::string& s, std::size_t p) {
  const char q = s[p];
  std::size_t end = p + 1;
  for (;; ++end) {
    if (end >= s.size()) break;
    if (s[end] == q) {
      if (end + 1 < s.size() && s[end + 1] == q) { ++end; continue; }
      break;
    }
  }
  s.replace(p + 1, end - p - 1, "****");
  return p + 6;
}

// The servers' own ways of giving a password in a statement: PASSWORD 'x',
// PASSWORD = 'x' and IDENTIFIED [WITH plugin] BY 'x' (or a bare word).
// Literals elsewhere in the statement are read past, not searched.
std::string maskSqlPasswords(std::string s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      std::size_t end = i + 1;
      while (end < s.size() && (s[end] != '\'' || (end + 1 < s.size() && s[end + 1] == '\'' && ++end))) ++end;
      i = end;
      continue;
    }
    // A quoted name ("password", [password]) is a column, not the keyword.
    const bool quotedName = i > 0 && (s[i - 1] == '"' || s[i - 1] == '`' || s[i - 1] == '[');
    if (!quotedName && wordAt(s, i, "PASSWORD")) {
      std::size_t p = skipBlanks(s, i + 8);
      if (p < s.size() && s[p] == '=') p = skipBlanks(s, p + 1);
      if (p < s.size() && (s[p] == '\'' || s[p] == '"')) i = maskQuoted(s, p) - 1;
    } else if (wordAt(s, i, "IDENTIFIED")) {
      std::size_t p = skipBlanks(s, i + 10);
      if (wordAt(s, p, "WITH")) p = skipBlanks(s, skipWord(s, skipBlanks(s, p + 4)));
      if (!wordAt(s, p, "BY")) continue;
      p = skipBlanks(s, p + 2);
      if (p >= s.size() || wordAt(s, p, "PASSWORD")) continue;
      if (s[p] == '\'' || s[p] == '"') {
        i = maskQuoted(s, p) - 1;
      } else {
        const std::size_t end = skipWord(s, p);
        if (end > p) s.replace(p, end - p, "****");
        i = p + 3;
      }
    }
  }
  return s;
}

int clampKeep(int keep) { return std::clamp(keep, 1, kSqlHistoryKeepMax); }

}  // namespace

SqlHistory SqlHistory::ofProgram() { return SqlHistory(shell::globals().gprogramdir + kSqlHistoryFile); }

tabula::Result<std::vector<SqlHistoryEntry>> SqlHistory::load() const {
  std::error_code ec;
  if (!std::filesystem::exists(m_path, ec)) return std::vector<SqlHistoryEntry>{};
  tt::OpenOptions options;
  options.readOnly = true;
  options.openIndex = false;
  auto t = tt::Table::open(m_path, options);
  if (!t) return t.status();
  tt::Table& table = **t;
  const auto& f = table.fields();
  if (f.size() != 4 || f[0].type != tt::FieldType::DateTime || f[3].type != tt::FieldType::Memo)
    return Status::error(tabula::ErrorCode::Corrupt,
                         "File " + m_path + " is not a history of SQL statements.");
  std::vector<SqlHistoryEntry> out;
  for (tt::RecordNumber rec = 1; rec <= table.recordCount(); ++rec) {
    SqlHistoryEntry e;
    auto when = table.value(rec, 0);
    auto rows = table.value(rec, 1);
    auto conn = table.value(rec, 2);
    auto text = table.value(rec, 3);
    if (!when || !rows || !conn || !text) return (!when ? when : !rows ? rows : !conn ? conn : text).status();
    if (when->type() == tabula::ValueType::DateTime) e.executed = when->dateTimeValue();
    e.rows = rows->type() == tabula::ValueType::Numeric && !rows->isBlank() ? static_cast<std::int64_t>(rows->num()) : -1;
    if (conn->type() == tabula::ValueType::Character) e.connection = conn->text();
    if (text->type() == tabula::ValueType::Character) e.statement = text->text();
    out.push_back(std::move(e));
  }
  return out;
}

Status SqlHistory::write(const std::vector<SqlHistoryEntry>& entries) const {
  std::vector<tabula::transfer::Row> rows;
  rows.reserve(entries.size());
  for (const SqlHistoryEntry& e : entries)
    rows.push_back({Value::dateTime(e.executed),
                    e.rows < 0 ? Value::blank(tabula::ValueType::Numeric, tabula::NumericKind::Float, 12, 0)
                               : Value::number(static_cast<double>(e.rows), tabula::NumericKind::Float, 12, 0),
                    Value::character(e.connection), Value::character(e.statement)});
  return tabula::transfer::writeTable(historyFields(), rows, kCodePage, m_path, nullptr);
}

Status SqlHistory::add(SqlHistoryEntry entry, int keep) {
  entry.statement = maskSqlPasswords(shell::maskPasswords(entry.statement));
  auto entries = load();
  // A history that cannot be read is not written over: it may be someone's.
  if (!entries) return entries.status();
  entries->push_back(std::move(entry));
  const std::size_t k = static_cast<std::size_t>(clampKeep(keep));
  if (entries->size() > k) entries->erase(entries->begin(), entries->end() - static_cast<std::ptrdiff_t>(k));
  return write(*entries);
}

Status SqlHistory::trim(int keep) {
  auto entries = load();
  if (!entries) return entries.status();
  const std::size_t k = static_cast<std::size_t>(clampKeep(keep));
  if (entries->size() <= k) return Status::ok();
  entries->erase(entries->begin(), entries->end() - static_cast<std::ptrdiff_t>(k));
  return write(*entries);
}

std::vector<SqlHistoryEntry> matchingEntries(const std::vector<SqlHistoryEntry>& entries, const std::string& filter) {
  const std::vector<std::string> wanted = words(filter);
  std::vector<SqlHistoryEntry> out;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string hay = lowerAscii(it->statement + "\n" + it->connection);
    bool all = true;
    for (const std::string& w : wanted)
      if (hay.find(w) == std::string::npos) all = false;
    if (all) out.push_back(*it);
  }
  return out;
}

std::string entryHeading(const SqlHistoryEntry& e) {
  std::string when = tabula::formatDateTime(e.executed);
  std::string rows = e.rows < 0 ? "failed" : shell::groupedCount(static_cast<std::uint64_t>(e.rows)) + (e.rows == 1 ? " row" : " rows");
  return fmt::format("{}  {}  {}", when, e.connection, rows);
}

SqlHistoryList::SqlHistoryList(std::vector<SqlHistoryEntry> entries)
    : FormModel("frmSqlHistory", false), m_entries(std::move(entries)) {
  ccaption = "SQL History";
  spnkeep = clampKeep(shell::globals().gsqlhistorykeep);
  shown = matchingEntries(m_entries, "");
  lsthistory = shown.empty() ? -1 : 0;
}

void SqlHistoryList::txtfilterChange(const std::string& text) {
  txtfilter = text;
  shown = matchingEntries(m_entries, txtfilter);
  lsthistory = shown.empty() ? -1 : 0;
  changed();
}

void SqlHistoryList::lsthistoryDblClick(int row) {
  if (row < 0 || row >= static_cast<int>(shown.size())) return;
  lsthistory = row;
  cmdok();
}

void SqlHistoryList::cmdok() {
  QM_TRACE_AS("cmdok.click");
  // OK keeps the number of statements kept, with or without a statement chosen.
  accepted = true;
  if (lsthistory >= 0 && lsthistory < static_cast<int>(shown.size()))
    chosen = shown[static_cast<std::size_t>(lsthistory)].statement;
  release();
}

std::optional<std::string> choosefromsqlhistory() {
  QM_TRACE();
  SqlHistory history = SqlHistory::ofProgram();
  auto entries = history.load();
  if (!entries) {
    shell::messageBox("SQL History", entries.status().message(), shell::MessageIcon::Stop);
    return std::nullopt;
  }
  SqlHistoryList form(std::move(*entries));
  shell::Desktop::current().showForm(form);
  auto& g = shell::globals();
  // Exit (or Esc) leaves the number kept as it was: the history is never
  // cut by a window the person left.
  if (form.accepted && clampKeep(form.spnkeep) != g.gsqlhistorykeep) {
    g.gsqlhistorykeep = clampKeep(form.spnkeep);
    (void)history.trim(g.gsqlhistorykeep);
  }
  return form.chosen;
}

}  // namespace script
