// The runner's statements over files, table structures, memory variables
// and output: COPY TO, APPEND FROM, CREATE TABLE, SCATTER, TEXT, ...
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/program_files.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/runner_parts.h"
#include "tabula/lang/source.h"
#include "tabula/os/os.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/table_transfer.h"
#include "tabula/transfer/transfer.h"

namespace tabula::lang {

namespace fs = std::filesystem;

namespace {

// Row loops return this from their callback once pollNow() reports a stop, which ends the walk and
// hands the status back to the statement.
Status interrupted() { return Status::error(ErrorCode::Cancelled, "Program interrupted."); }

// Shows the file name alone, so "/work/data/cust.dbf" is reported as 'cust.dbf'; the callers keep
// the full path to themselves.
Status fileMissing(const std::string& path) {
  return Status::error(ErrorCode::NotFound, fmt::format("File '{}' does not exist.", fs::path(path).filename().string()),
                       expr::kErrFileNotFound);
}

// The answer No ends the statement with a Cancelled status rather than a quiet success, so a
// program does not go on as if the file had been written. The text says what was left undone.
Status declined(std::string text) { return Status::error(ErrorCode::Cancelled, std::move(text), 1); }

// Returned before the target has been touched: every caller tests openInArea ahead of its first
// write, remove or rename.
Status fileInUse() { return Status::error(ErrorCode::InvalidArgument, "File is in use.", 3); }

// Whether `path` is the file of a table open in a work area, under any
// spelling: writing over it would lose the table's rows beneath it.
bool openInArea(table::WorkAreaSet& areas, const std::string& path) {
  // A path that does not exist cannot be the file of an open table, so the walk over the areas is
  // skipped. An error from the file system also counts as not existing here.
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  for (int area = 1; area <= 32767; ++area) {
    if (!areas.used(area)) continue;
    const table::Table* t = areas.table(area);
    // Cursors are left out because they are not tables the user has on disk under that name.
    // fs::equivalent compares the files themselves and not the spelling, so a relative path or a
    // link to an open table is recognised too.
    if (t != nullptr && !t->isCursor() && fs::equivalent(path, t->tablePath(), ec)) return true;
  }
  return false;
}

// Changes the 26 ASCII letters only and does not depend on the locale; the bytes of accented or
// multibyte characters pass through as they are.
std::string toLowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// `name` against a skeleton of * and ? (upper case both).
bool likePattern(std::string_view pattern, std::string_view name) {
  // Walks both strings once and goes back only to the latest star. With "A*C" against "ABCC": A
  // matches, the star is noted at name position 1, B fails against C so the star takes B, C
  // matches at position 2, the pattern is used up too early, the star takes that C as well, and
  // the last C matches.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // First assume the star stands for nothing, and remember where it was and where the name
      // stood, so that it can grow later.
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: let the star swallow one more character and try the rest of the
      // pattern again from just behind it. Earlier stars need no second look, since a later star
      // can absorb whatever they might have taken.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up; only stars may remain in the pattern, as they can stand for nothing. An
  // empty pattern therefore fits only an empty name.
  return p == pattern.size();
}

// Folds the field types into the fewer value types of the language. Whatever is not listed, Memo
// and Varchar among them, counts as Character.
ValueType valueTypeOf(table::FieldType t) {
  using F = table::FieldType;
  switch (t) {
    case F::Numeric: case F::Float: case F::Integer: case F::Double: case F::Currency: return ValueType::Numeric;
    case F::Date: return ValueType::Date;
    case F::DateTime: return ValueType::DateTime;
    case F::Logical: return ValueType::Logical;
    case F::General: case F::Blob: case F::Varbinary: return ValueType::Binary;
    default: return ValueType::Character;
  }
}

// The field's name as the language knows it: its long name when it has one.
std::string fieldName(const table::Table& t, table::FieldIndex i) {
  std::string n = t.longFieldName(i);
  // The long name is looked up by index, and an empty answer means that the field has only the
  // name in its field entry.
  return n.empty() ? t.fields()[static_cast<std::size_t>(i)].name : n;
}

// The value SCATTER gives for a field when there is no record to read or BLANK was asked for. A
// Character field of width 5 yields five spaces, not an empty string, so the value keeps the
// field's length.
Value blankOf(const table::Field& f) {
  if (f.type == table::FieldType::Character) return Value::character(std::string(static_cast<std::size_t>(f.width), ' '));
  // The numeric kind travels with the blank so that Integer and Currency fields keep their own
  // kind; for types that are not numeric it simply stays at Float.
  NumericKind kind = f.type == table::FieldType::Integer    ? NumericKind::Integer
                     : f.type == table::FieldType::Currency ? NumericKind::Currency
                                                            : NumericKind::Float;
  return Value::blank(valueTypeOf(f.type), kind, f.width, f.decimals);
}

std::optional<transfer::FileType> transferType(const std::string& word, bool withCdx) {
  if (word.empty() || word == "DBF")
    return withCdx ? transfer::FileType::DbfCdx : transfer::FileType::Dbf;
  if (word == "XLS" || word == "XL5") return transfer::FileType::Xls;
  if (word == "SDF") return transfer::FileType::Txt;
  if (word == "CSV") return transfer::FileType::Csv;
  if (word == "XML") return transfer::FileType::Xml;
  if (word == "XLSX") return transfer::FileType::Xlsx;
  if (word == "JSON") return transfer::FileType::Json;
  if (word == "JSONL") return transfer::FileType::Jsonl;
  return std::nullopt;
}

// Names for the Type column of LIST STRUCTURE. Types without a name of their own fall to "System".
std::string typeName(table::FieldType t) {
  using F = table::FieldType;
  switch (t) {
    case F::Character: return "Character";
    case F::Numeric: return "Numeric";
    case F::Float: return "Float";
    case F::Date: return "Date";
    case F::DateTime: return "DateTime";
    case F::Integer: return "Integer";
    case F::Double: return "Double";
    case F::Currency: return "Currency";
    case F::Logical: return "Logical";
    case F::Memo: return "Memo";
    case F::General: return "General";
    case F::Blob: return "Blob";
    case F::Varchar: return "Varchar";
    case F::Varbinary: return "Varbinary";
    default: return "System";
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

Result<std::string> Runner::filePath(const NameArg& n, std::string_view defaultExtension) {
  // Turns a name from a statement into a path. With a default directory of "/work" and the
  // extension "dbf", the name "data/cust" becomes "/work/data/cust.dbf". A name that is blank
  // after trimming is reported as a missing clause and does not end up meaning the directory
  // itself.
  auto name = nameOf(n);
  if (!name) return name.status();
  std::string text(trim(*name));
  if (text.empty()) return missingClause();
  fs::path p(text);
  const Environment& env = Environment::current();
  // Absolute names are left alone. Without a default directory a relative name stays relative, and
  // the process's own current directory decides.
  if (p.is_relative() && !env.defaultDirectory.empty()) p = fs::path(env.defaultDirectory) / p;
  // Added only when the name has no extension, so "cust.bak" stays as it is. The += operator joins
  // plain text, where / would start a new path component.
  if (!defaultExtension.empty() && !p.has_extension()) p += std::string(".") + std::string(defaultExtension);
  return p.string();
}

namespace {

Status writesRefused(Runner::FileWrites writes) {
  return Status::error(ErrorCode::ReadOnly,
                       writes == Runner::FileWrites::TemporaryOnly
                           ? "Files cannot be written outside the temporary directory in this run."
                           : "Files cannot be written in this run.",
                       1718);
}

// `path` with its links and dots resolved as far as it exists; compared
// without case where the file system ignores it.
fs::path resolvedPath(const std::string& path, std::error_code& ec) {
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
  if (os::fileSystemIgnoresCase()) {
    std::string s = p.string();
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    p = s;
  }
  return p;
}

}  // namespace

Status Runner::writesAllowed() const {
  if (m_fileWrites == FileWrites::All) return Status::ok();
  return writesRefused(m_fileWrites);
}

Status Runner::writesAllowed(const std::string& path) const {
  if (m_fileWrites == FileWrites::All) return Status::ok();
  if (m_fileWrites == FileWrites::TemporaryOnly) {
    const std::string temporary =
        m_temporaryDirectory.empty() ? os::systemTempDirectory() : m_temporaryDirectory;
    std::error_code ec;
    const fs::path dir = resolvedPath(temporary, ec);
    if (!ec && !temporary.empty()) {
      const fs::path file = resolvedPath(path, ec);
      if (!ec) {
        // Strictly inside it: not the directory itself, not above it.
        const fs::path rel = file.lexically_relative(dir);
        if (!rel.empty() && *rel.begin() != ".." && rel != "." && !rel.is_absolute()) return Status::ok();
      }
    }
  }
  return writesRefused(m_fileWrites);
}

// True means go ahead. With SAFETY off the host is not asked at all, so a program can run without
// anybody there to answer.
bool Runner::safe(const std::string& question) {
  if (!Environment::current().safety) return true;
  return m_host->confirm(question);
}

// Only obtains consent and changes nothing on disk; the caller does the replacing afterwards. A
// target that does not exist needs no question.
Status Runner::overwriteCheck(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Status::ok();
  const std::string name = fs::path(path).filename().string();
  if (safe(fmt::format("{} already exists, overwrite it?", name))) return Status::ok();
  return declined(fmt::format("{} was not overwritten.", name));
}

Status Runner::fillArray(const std::string& name, const std::vector<std::vector<Value>>& rows, bool keepRows) {
  const std::size_t cols = rows.empty() ? 1 : std::max<std::size_t>(rows[0].size(), 1);
  const bool oneRow = rows.size() == 1 && !keepRows;
  int r = oneRow ? static_cast<int>(cols) : static_cast<int>(std::max<std::size_t>(rows.size(), 1));
  int c = oneRow ? 0 : static_cast<int>(cols);
  expr::VariableScope scope = expr::VariableScope::Private;
  if (const expr::Variable* v = m_variables.find(name)) scope = v->scope;
  bumpEpoch();
  if (auto s = m_variables.declareArray(name, r, c, scope); !s) return s;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      int row = oneRow ? static_cast<int>(j) + 1 : static_cast<int>(i) + 1;
      int col = oneRow ? 0 : static_cast<int>(j) + 1;
      if (auto s = m_variables.assignElement(name, row, col, rows[i][j]); !s) return s;
    }
  return Status::ok();
}

// ---------------------------------------------------------------- memory

Status Runner::releaseAll(const Statement& st, bool privateAll) {
  const std::string pattern = st.names.empty() ? std::string() : st.names[0].text;
  auto takes = [&](const std::string& name) {
    if (st.flags & kLike) return likePattern(pattern, name);
    if (st.flags & kExcept) return !likePattern(pattern, name);
    return true;
  };
  std::vector<std::string> names;
  for (const auto& row : m_variables.listing())
    if (!row.name.empty() && std::find(names.begin(), names.end(), upperAscii(row.name)) == names.end())
      names.push_back(upperAscii(row.name));
  bumpEpoch();
  const int level = m_variables.level();
  for (const std::string& name : names) {
    if (!takes(name)) continue;
    const expr::Variable* v = m_variables.find(name);
    if (v == nullptr) continue;
    if (privateAll) {
      // Hides a variable of a calling level: this level's own from now on.
      if (v->level < level && v->scope != expr::VariableScope::Local)
        if (auto s = m_variables.declarePrivate(name); !s) return s;
      continue;
    }
    // A procedure releases its own; the outermost level every variable.
    if (level == 0 || (v->level == level && v->scope != expr::VariableScope::Public))
      (void)m_variables.release(name);
  }
  return Status::ok();
}

Status Runner::clearMemory(const Statement& st) {
  bumpEpoch();
  m_variables.clear();
  if (st.flags & kAll) {
    m_locate.clear();
    m_libraries.clear();
    return m_areas.closeAll();
  }
  return Status::ok();
}

// ---------------------------------------------------------------- tables

Status Runner::zapOrPack(const Statement& st, bool zap) {
  auto t = tableOf(st);
  if (!t) return t.status();
  const std::string name = upperAscii(fs::path((*t)->tablePath()).filename().string());
  // Open in another area too: refused before anyone is asked.
  if (auto s = (*t)->checkSoleUse(); !s) return s;
  if (zap && !safe(fmt::format("Zap {}?", name))) return declined(fmt::format("{} was not zapped.", name));
  if (zap) return (*t)->zap();
  if (!safe(fmt::format("Pack {}?", name))) return declined(fmt::format("{} was not packed.", name));
  auto r = (*t)->pack();
  if (!r) return r.status();
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records copied\n", (*t)->recordCount()));
  }
  return Status::ok();
}

Status Runner::deleteTag(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  if (auto w = writesAllowed((*t)->tablePath()); !w) return w;
  std::vector<std::string> tags;
  if (st.flags & kAll) {
    if (const auto* index = (*t)->structuralIndex())
      for (const auto& info : index->tags()) tags.push_back(info.name);
  } else {
    for (const NameArg& n : st.names) {
      auto name = nameOf(n);
      if (!name) return name.status();
      tags.push_back(upperAscii(trim(*name)));
    }
  }
  bumpEpoch();
  for (const std::string& tag : tags)
    if (auto s = cdx::deleteTag(**t, tag); !s) return s;
  return Status::ok();
}

// The fields FIELDS names (all but the memos when none), as indexes.
Result<std::vector<int>> Runner::fieldList(const Statement& st, table::Table& table) {
  std::vector<int> fields;
  if (st.exprs.empty()) {
    for (std::size_t i = 0; i < table.fields().size(); ++i)
      if (!table.fields()[i].isMemo() && !table.fields()[i].system()) fields.push_back(static_cast<int>(i));
    return fields;
  }
  for (const Expr& e : st.exprs) {
    int i = table.resolveFieldName(trim(e.text));
    if (i < 0) return expr::variableNotFound(upperAscii(trim(e.text)));
    fields.push_back(i);
  }
  return fields;
}

Status Runner::setFields(const Statement& st) {
  Environment::current().fields = true;
  if (st.names.empty() && !(st.flags & kAll)) {
    m_areas.clearFieldLists();
    return Status::ok();
  }
  auto add = [](std::vector<std::string>& list, std::string name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
  };
  if (st.flags & kAll) {
    table::Table* t = m_areas.table();
    if (t == nullptr) return noTable();
    std::vector<std::string>& list = *m_areas.fieldList();
    const std::string pattern = st.words.empty() ? std::string() : st.words[0];
    for (const table::Field& f : t->fields()) {
      if (f.system()) continue;
      const std::string name = upperAscii(f.name);
      if ((st.flags & kLike) && !likePattern(pattern, name)) continue;
      if ((st.flags & kExcept) && likePattern(pattern, name)) continue;
      add(list, name);
    }
    return Status::ok();
  }
  // Each name is checked before any is added: a wrong one adds none.
  std::vector<std::pair<int, std::string>> named;
  for (const NameArg& n : st.names) {
    std::string_view text = n.text;
    int area = m_areas.currentArea();
    for (std::string_view sep : {"->", "."}) {
      const std::size_t at = text.find(sep);
      if (at == std::string_view::npos) continue;
      const std::string alias(trim(text.substr(0, at)));
      area = m_areas.areaOf(alias);
      if (area <= 0 || m_areas.table(area) == nullptr) return expr::aliasNotFound(alias);
      text = trim(text.substr(at + sep.size()));
      break;
    }
    table::Table* t = m_areas.table(area);
    if (t == nullptr) return noTable();
    const int field = t->resolveFieldName(text);
    if (field < 0 || t->fields()[static_cast<std::size_t>(field)].system())
      return expr::variableNotFound(std::string(text));
    named.emplace_back(area, upperAscii(t->fields()[static_cast<std::size_t>(field)].name));
  }
  for (auto& [area, name] : named) add(*m_areas.fieldList(area), std::move(name));
  return Status::ok();
}

std::vector<int> Runner::shownFields(const Statement& st, table::Table& table) {
  std::vector<int> fields;
  if (!Environment::current().fields) return fields;
  auto area = areaOf(st);
  const std::vector<std::string>* list = area ? m_areas.fieldList(*area) : nullptr;
  if (list == nullptr) return fields;
  for (const std::string& name : *list) {
    const int f = table.fieldIndex(name);
    if (f >= 0) fields.push_back(f);
  }
  return fields;
}

namespace {
// Whether `clauses` hold the keyword `word` outside quotes.
bool hasKeyword(std::string_view clauses, std::string_view word) {
  for (std::size_t i = 0; i < clauses.size();) {
    const char c = clauses[i];
    if (c == '"' || c == '\'' || c == '[') {
      const std::size_t e = clauses.find(c == '[' ? ']' : c, i + 1);
      i = e == std::string_view::npos ? clauses.size() : e + 1;
    } else if (isNameChar(static_cast<unsigned char>(c))) {
      std::size_t e = i;
      while (e < clauses.size() && isNameChar(static_cast<unsigned char>(clauses[e]))) ++e;
      if (upperAscii(clauses.substr(i, e - i)) == word) return true;
      i = e;
    } else {
      ++i;
    }
  }
  return false;
}
}  // namespace

Status Runner::interactive(const Statement& st) {
  endLine();
  const std::string& verb = st.words[0];
  std::string clauses = st.names[0].text;
  // SET FIELDS ON: a browse that names no fields shows the list's.
  if ((verb == "BROWSE" || verb == "EDIT" || verb == "CHANGE") && !hasKeyword(clauses, "FIELDS"))
    if (table::Table* t = m_areas.table()) {
      std::string list;
      for (int f : shownFields(st, *t)) list += (list.empty() ? "" : ", ") + t->fields()[static_cast<std::size_t>(f)].name;
      if (!list.empty()) clauses = "FIELDS " + list + (clauses.empty() ? "" : " ") + clauses;
    }
  return m_host->interactive(verb, clauses);
}

Status Runner::copyToArray(const Statement& st, table::Table& table) {
  auto fields = fieldList(st, table);
  if (!fields) return fields.status();
  if (st.exprs.empty())
    if (auto shown = shownFields(st, table); !shown.empty()) *fields = std::move(shown);
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, true); !s) return s;
  const expr::CompiledExpression* cond = takeFor(parts);
  std::vector<std::vector<Value>> rows;
  auto r = table.forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    std::vector<Value> row;
    for (int f : *fields) {
      auto v = table.value(rec, f);
      if (!v) return v.status();
      row.push_back(std::move(v.value()));
    }
    if (static_cast<std::int64_t>((rows.size() + 1) * fields->size()) > expr::MemoryVariables::kMaxElements)
      return expr::subscriptError();
    rows.push_back(std::move(row));
    return Status::ok();
  });
  if (!r) return r.status();
  // No record copied: the array is left as it was.
  if (rows.empty() || fields->empty()) return Status::ok();
  const std::string& name = st.names[0].text;
  expr::VariableScope scope = expr::VariableScope::Private;
  if (const expr::Variable* v = m_variables.find(name)) scope = v->scope;
  bumpEpoch();
  const int cols = static_cast<int>(fields->size());
  if (auto s = m_variables.declareArray(name, static_cast<int>(rows.size()), cols, scope); !s) return s;
  expr::Variable* v = m_variables.find(name);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) v->elements[i * static_cast<std::size_t>(cols) + j] = rows[i][j];
  return Status::ok();
}

Result<Runner::AppendTest> Runner::openAppendTest(table::Table& table, const Expr& cond) {
  table::FieldList fields;
  for (const auto& f : table.fields())
    if (!f.system()) fields.push_back(f);
  auto made = table::Table::cursor(fields);
  if (!made) return made.status();
  AppendTest test;
  test.before = m_areas.currentArea();
  auto adopted = m_areas.adopt(std::move(made.value()), "APPENDFROM_" + std::to_string(m_epoch));
  if (!adopted) return adopted.status();
  test.area = *adopted;
  bumpEpoch();
  // Compiled with the cursor selected: its names are the cursor's fields.
  auto c = compiled(cond);
  if (!c) {
    closeAppendTest(test);
    return c.status();
  }
  test.cond = *c;
  return test;
}

void Runner::closeAppendTest(const AppendTest& test) {
  (void)m_areas.closeArea(test.area);
  (void)m_areas.selectArea(test.before);
  bumpEpoch();
}

Result<bool> Runner::appendTestHolds(const AppendTest& test, table::Table& table,
                                     const std::vector<std::pair<int, Value>>& cells) {
  table::Table* c = m_areas.table(test.area);
  if (auto s = c->zap(); !s) return s;
  auto rec = c->appendBlank();
  if (!rec) return rec.status();
  for (const auto& [field, value] : cells) {
    const int into = c->fieldIndex(table.fields()[static_cast<std::size_t>(field)].name);
    if (into < 0) continue;
    // A value the field does not take is left blank there, as in the table.
    if (auto s = c->replaceFields(*rec, {{into, value}}); !s && s.code() != ErrorCode::Type) return s;
  }
  if (auto s = c->goTo(*rec); !s) return s;
  return test.cond->evaluateCondition(m_context);
}

Result<bool> Runner::appendCells(table::Table& table, const std::optional<AppendTest>& test,
                                 const std::vector<std::pair<int, Value>>& cells) {
  if (test) {
    auto h = appendTestHolds(*test, table, cells);
    if (!h || !*h) return h;
  }
  auto rec = table.appendBlank();
  if (!rec) return rec.status();
  for (const auto& cell : cells)
    if (auto s = table.replaceFields(*rec, {cell}); !s && s.code() != ErrorCode::Type) return s;
  return true;
}

Status Runner::appendFromArray(const Statement& st, table::Table& table) {
  auto fields = fieldList(st, table);
  if (!fields) return fields.status();
  const expr::Variable* v = m_variables.find(st.names[0].text);
  if (v == nullptr) return expr::variableNotFound(st.names[0].text);
  if (!v->isArray) return expr::notAnArray(st.names[0].text);
  // A copy: the appends may run code (a filter) that changes the array.
  const int cols = v->cols == 0 ? static_cast<int>(v->elements.size()) : v->cols;
  const int rows = v->cols == 0 ? 1 : v->rows;
  const std::vector<Value> elements = v->elements;
  std::optional<AppendTest> test;
  if (!st.scope.forCond.empty()) {
    auto opened = openAppendTest(table, st.scope.forCond);
    if (!opened) return opened.status();
    test = *opened;
  }
  auto appendRows = [&]() -> Status {
    for (int r = 0; r < rows; ++r) {
      std::vector<std::pair<table::FieldIndex, Value>> row;
      for (int c = 0; c < cols && c < static_cast<int>(fields->size()); ++c) {
        Value value = elements[static_cast<std::size_t>(r * cols + c)];
        const table::Field& f = table.fields()[static_cast<std::size_t>((*fields)[static_cast<std::size_t>(c)])];
        if (value.isNull() && !f.nullable()) continue;
        if (auto s = fitForField(table, f, value); !s) return s;
        row.emplace_back((*fields)[static_cast<std::size_t>(c)], std::move(value));
      }
      // An element of another type than its field leaves the field blank.
      if (auto added = appendCells(table, test, row); !added) return added.status();
    }
    return Status::ok();
  };
  Status s = appendRows();
  if (test) closeAppendTest(*test);
  return s;
}

Result<std::string> Runner::newTableFile(const NameArg& name) {
  auto path = filePath(name, "dbf");
  if (!path) return path.status();
  if (auto w = writesAllowed(*path); !w) return w;
  if (openInArea(m_areas, *path)) return fileInUse();
  return path;
}

Status Runner::sortTo(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table& table = **t;
  auto path = newTableFile(st.names[0]);
  if (!path) return path.status();
  struct Key {
    int field;
    bool descending;
    bool caseless;
  };
  std::vector<Key> keys;
  for (std::size_t i = 1; i < st.names.size(); ++i) {
    int f = table.resolveFieldName(st.names[i].text);
    if (f < 0) return expr::variableNotFound(st.names[i].text);
    const std::string& o = st.words[i - 1];
    bool descending = o.find('D') != std::string::npos || ((st.flags & kDescending) && o.find('A') == std::string::npos);
    if (table.fields()[static_cast<std::size_t>(f)].isMemo()) return expr::invalidArgument();
    keys.push_back({f, descending, o.find('C') != std::string::npos});
  }
  // The fields copied: FIELDS, else all of them.
  std::vector<int> fields;
  if (st.exprs.empty()) {
    for (std::size_t i = 0; i < table.fields().size(); ++i)
      if (!table.fields()[i].system()) fields.push_back(static_cast<int>(i));
  } else {
    for (const Expr& e : st.exprs) {
      int i = table.resolveFieldName(trim(e.text));
      if (i < 0) return expr::variableNotFound(upperAscii(trim(e.text)));
      fields.push_back(i);
    }
  }
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, true); !s) return s;
  const expr::CompiledExpression* cond = takeFor(parts);
  struct Row {
    std::vector<Value> key;
    std::vector<Value> values;
  };
  std::vector<Row> rows;
  auto r = table.forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    if ((++m_pollCount & 4095) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    Row row;
    for (const Key& k : keys) {
      auto v = table.value(rec, k.field);
      if (!v) return v.status();
      row.key.push_back(std::move(v.value()));
    }
    for (int f : fields) {
      auto v = table.value(rec, f);
      if (!v) return v.status();
      row.values.push_back(std::move(v.value()));
    }
    rows.push_back(std::move(row));
    return Status::ok();
  });
  if (!r) return r.status();
  auto compare = [](const Value& a, const Value& b, bool caseless) -> int {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (a.type()) {
      case ValueType::Character:
      case ValueType::Binary: {
        if (!caseless) return a.text().compare(b.text());
        std::string x = upperAscii(a.text());
        std::string y = upperAscii(b.text());
        return x.compare(y);
      }
      case ValueType::Numeric: return a.num() < b.num() ? -1 : (a.num() > b.num() ? 1 : 0);
      case ValueType::Date: return a.dateValue() < b.dateValue() ? -1 : (a.dateValue() > b.dateValue() ? 1 : 0);
      case ValueType::DateTime:
        return a.dateTimeValue() < b.dateTimeValue() ? -1 : (a.dateTimeValue() > b.dateTimeValue() ? 1 : 0);
      case ValueType::Logical: return static_cast<int>(a.boolean()) - static_cast<int>(b.boolean());
      default: return 0;
    }
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      int c = compare(x.key[i], y.key[i], keys[i].caseless);
      if (c != 0) return keys[i].descending ? c > 0 : c < 0;
    }
    return false;
  });
  table::FieldList list;
  for (int f : fields) list.push_back(table.fields()[static_cast<std::size_t>(f)]);
  std::vector<std::vector<Value>> values;
  values.reserve(rows.size());
  for (Row& row : rows) values.push_back(std::move(row.values));
  if (auto s = writeNewTable(*path, list, values); !s) return s;
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records sorted\n", rows.size()));
  }
  return Status::ok();
}

Status Runner::writeNewTable(const std::string& path, const std::vector<table::Field>& fields,
                             const std::vector<std::vector<Value>>& rows) {
  if (auto s = overwriteCheck(path); !s) return s;
  {
    // The old table goes, with its memo and index files: an index left
    // beside the new table would be taken for its own.
    std::error_code ec;
    fs::path old(path);
    for (const char* ext : {".fpt", ".FPT", ".dbt", ".DBT", ".cdx", ".CDX"}) {
      fs::path companion = old;
      companion.replace_extension(ext);
      fs::remove(companion, ec);
    }
    fs::remove(old, ec);
  }
  auto out = table::Table::create(path, fields);
  if (!out) return out.status();
  for (const auto& row : rows)
    if (auto rec = (*out)->appendRow(row); !rec) return rec.status();
  return (*out)->close();
}

Status Runner::memoFile(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table& table = **t;
  std::string_view fieldName = st.names[0].text;
  if (auto p = fieldName.find("->"); p != std::string_view::npos) fieldName = fieldName.substr(p + 2);
  else if (auto q = fieldName.find('.'); q != std::string_view::npos) fieldName = fieldName.substr(q + 1);
  int f = table.resolveFieldName(trim(fieldName));
  if (f < 0) return expr::variableNotFound(upperAscii(trim(fieldName)));
  if (!table.fields()[static_cast<std::size_t>(f)].isMemo()) return expr::typeMismatch();
  if (table.eof()) return endOfFile();
  auto path = filePath(st.names[1], "txt");
  if (!path) return path.status();
  if (st.op == Op::CopyMemo) {
    if (auto w = writesAllowed(*path); !w) return w;
    const bool additive = (st.flags & kAdditive) != 0;
    if (!additive)
      if (auto s = overwriteCheck(*path); !s) return s;
    auto v = table.value(table.recno(), f);
    if (!v) return v.status();
    const std::string text = v->isNull() ? std::string() : v->text();
    std::ofstream out(*path, std::ios::binary | (additive ? std::ios::app : std::ios::trunc));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return Status::error(ErrorCode::Io, fmt::format("The file {} could not be written.", *path));
    return Status::ok();
  }
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  if (!(st.flags & kAll)) {
    auto old = table.value(table.recno(), f);
    if (!old) return old.status();
    if (!old->isNull()) text = old->text() + text;
  }
  return table.replaceFields(table.recno(), {{f, Value::character(std::move(text))}});
}

Status Runner::joinTo(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table& a = **t;
  auto alias = nameOf(st.names[1]);
  if (!alias) return alias.status();
  const int otherArea = m_areas.areaOf(*alias);
  table::Table* other = otherArea > 0 ? m_areas.table(otherArea) : nullptr;
  if (other == nullptr) return expr::aliasNotFound(*alias);
  table::Table& b = *other;
  auto path = newTableFile(st.names[0]);
  if (!path) return path.status();
  // The fields of the new table: FIELDS (alias.field, or a name of this
  // table first, then of the other), else this table's and then the other
  // one's that this one has not.
  struct Source {
    table::Table* table;
    int field;
  };
  std::vector<Source> sources;
  table::FieldList list;
  auto has = [&](const std::string& name) {
    for (const auto& f : list)
      if (upperAscii(f.name) == upperAscii(name)) return true;
    return false;
  };
  if (st.names.size() > 2) {
    const std::string thisAlias = upperAscii(m_areas.alias(0));
    for (std::size_t i = 2; i < st.names.size(); ++i) {
      std::string_view n = st.names[i].text;
      table::Table* from = nullptr;
      if (auto p = n.find("->"); p != std::string_view::npos || n.find('.') != std::string_view::npos) {
        std::size_t cut = p != std::string_view::npos ? p : n.find('.');
        std::string owner = upperAscii(trim(n.substr(0, cut)));
        n = trim(n.substr(cut + (p != std::string_view::npos ? 2 : 1)));
        if (owner == thisAlias) from = &a;
        else if (m_areas.areaOf(owner) == otherArea) from = &b;
        else return expr::aliasNotFound(owner);
      }
      int f = -1;
      if (from == nullptr || from == &a) {
        f = a.resolveFieldName(n);
        if (f >= 0) from = &a;
      }
      if (f < 0 && (from == nullptr || from == &b)) {
        f = b.resolveFieldName(n);
        if (f >= 0) from = &b;
      }
      if (f < 0) return expr::variableNotFound(upperAscii(n));
      const table::Field& field = from->fields()[static_cast<std::size_t>(f)];
      if (has(field.name)) continue;
      list.push_back(field);
      sources.push_back({from, f});
    }
  } else {
    for (table::Table* from : {&a, &b})
      for (std::size_t i = 0; i < from->fields().size(); ++i) {
        const table::Field& field = from->fields()[i];
        if (field.system() || has(field.name)) continue;
        list.push_back(field);
        sources.push_back({from, static_cast<int>(i)});
      }
  }
  auto cond = compiled(st.scope.forCond);
  if (!cond) return cond.status();
  std::vector<std::vector<Value>> rows;
  table::Scope all;
  all.kind = table::Scope::Kind::All;
  auto r = a.forEach(all, m_context, [&](table::RecordNumber rec) -> Status {
    if (auto s = b.goTop(); !s) return s;
    while (!b.eof()) {
      if ((++m_pollCount & 4095) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
      auto h = holds(*cond);
      if (!h) return h.status();
      if (*h) {
        std::vector<Value> row;
        for (const Source& s : sources) {
          auto v = s.table->value(s.table == &a ? rec : b.recno(), s.field);
          if (!v) return v.status();
          row.push_back(std::move(v.value()));
        }
        rows.push_back(std::move(row));
      }
      if (auto s = b.skip(1); !s) return s;
    }
    return Status::ok();
  });
  if (!r) return r.status();
  if (auto s = writeNewTable(*path, list, rows); !s) return s;
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records joined\n", rows.size()));
  }
  return Status::ok();
}

Status Runner::totalTo(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table& table = **t;
  auto path = newTableFile(st.names[0]);
  if (!path) return path.status();
  auto isNumber = [](const table::Field& f) {
    using table::FieldType;
    return f.type == FieldType::Numeric || f.type == FieldType::Float || f.type == FieldType::Integer ||
           f.type == FieldType::Double || f.type == FieldType::Currency;
  };
  std::vector<bool> summed(table.fields().size(), false);
  if (st.names.size() == 1) {
    for (std::size_t i = 0; i < table.fields().size(); ++i) summed[i] = isNumber(table.fields()[i]);
  } else {
    for (std::size_t i = 1; i < st.names.size(); ++i) {
      int f = table.resolveFieldName(st.names[i].text);
      if (f < 0) return expr::variableNotFound(st.names[i].text);
      if (!isNumber(table.fields()[static_cast<std::size_t>(f)])) return expr::typeMismatch();
      summed[static_cast<std::size_t>(f)] = true;
    }
  }
  // A key that is a field keeps its first record's value: it is not summed.
  if (const int keyField = table.resolveFieldName(trim(st.exprs[0].text)); keyField >= 0)
    summed[static_cast<std::size_t>(keyField)] = false;
  auto key = compiled(st.exprs[0]);
  if (!key) return key.status();
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, true); !s) return s;
  const expr::CompiledExpression* cond = takeFor(parts);
  // One row per run of records with the same key: the first record's
  // values, the numbers summed over the run.
  std::vector<std::vector<Value>> rows;
  std::optional<Value> current;
  std::vector<double> sums;
  auto r = table.forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    if ((++m_pollCount & 4095) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    auto k = (*key)->evaluate(m_context);
    if (!k) return k.status();
    bool same = current && current->type() == k->type() &&
                (k->type() == ValueType::Character ? current->text() == k->text()
                 : k->type() == ValueType::Numeric ? current->num() == k->num()
                 : k->type() == ValueType::Date     ? current->dateValue() == k->dateValue()
                 : k->type() == ValueType::DateTime ? current->dateTimeValue() == k->dateTimeValue()
                 : k->type() == ValueType::Logical  ? current->boolean() == k->boolean()
                 : k->type() == ValueType::Null     ? current->isNull()
                                                    : false);
    if (!same) {
      std::vector<Value> row;
      for (std::size_t f = 0; f < table.fields().size(); ++f) {
        auto v = table.value(rec, static_cast<int>(f));
        if (!v) return v.status();
        row.push_back(std::move(v.value()));
      }
      rows.push_back(std::move(row));
      current = std::move(k.value());
      return Status::ok();
    }
    std::vector<Value>& row = rows.back();
    for (std::size_t f = 0; f < table.fields().size(); ++f) {
      if (!summed[f]) continue;
      auto v = table.value(rec, static_cast<int>(f));
      if (!v) return v.status();
      if (v->isNull() || v->type() != ValueType::Numeric) continue;
      double before = row[f].isNull() || row[f].type() != ValueType::Numeric ? 0 : row[f].num();
      row[f] = Value::number(before + v->num(), NumericKind::Float, -1, table.fields()[f].decimals);
    }
    return Status::ok();
  });
  if (!r) return r.status();
  // A total too wide for its field is numeric overflow, as REPLACE has it.
  for (auto& row : rows)
    for (std::size_t f = 0; f < row.size(); ++f)
      if (summed[f])
        if (auto s = fitForField(table, table.fields()[f], row[f]); !s) return s;
  table::FieldList list;
  for (const auto& f : table.fields())
    if (!f.system()) list.push_back(f);
  if (list.size() != table.fields().size()) {
    // System fields (null flags) are rebuilt by the new table itself.
    std::vector<std::vector<Value>> plain;
    for (auto& row : rows) {
      std::vector<Value> keep;
      for (std::size_t f = 0; f < row.size(); ++f)
        if (!table.fields()[f].system()) keep.push_back(std::move(row[f]));
      plain.push_back(std::move(keep));
    }
    rows = std::move(plain);
  }
  if (auto s = writeNewTable(*path, list, rows); !s) return s;
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records totalled\n", rows.size()));
  }
  return Status::ok();
}

namespace {
// A key of UPDATE ON as compared between the two tables: its type and its
// value (text without the blanks that pad it).
std::string updateKey(const Value& v) {
  switch (v.type()) {
    case ValueType::Character: {
      std::string_view t = v.text();
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      return "C" + std::string(t);
    }
    case ValueType::Numeric: return fmt::format("N{}", v.num());
    case ValueType::Null: return "0";
    default: return std::string(1, static_cast<char>('A' + static_cast<int>(v.type()))) + printText(v);
  }
}
}  // namespace

// UPDATE ON key FROM alias REPLACE f WITH e...: each record of the other
// table (in its order) updates the first record of this one (in its order)
// with the same key; several records of the other table with one key update
// it once each. RANDOM lets the other table be in any order; this one must
// then have an index order (as xBase requires).
Status Runner::updateOn(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table& target = **t;
  AutoLocks locks;  // shared: the whole table for the statement
  if (auto s = lockFileForChange(target, locks); !s) return s;
  auto alias = nameOf(st.names[1]);
  if (!alias) return alias.status();
  const int sourceArea = m_areas.areaOf(*alias);
  table::Table* source = sourceArea > 0 ? m_areas.table(sourceArea) : nullptr;
  if (source == nullptr) return expr::aliasNotFound(*alias);
  auto keyName = nameOf(st.names[0]);
  if (!keyName) return keyName.status();
  const int targetKey = target.resolveFieldName(*keyName);
  if (targetKey < 0) return expr::variableNotFound(upperAscii(*keyName));
  const int sourceKey = source->resolveFieldName(*keyName);
  if (sourceKey < 0) return expr::variableNotFound(upperAscii(*alias) + "." + upperAscii(*keyName));
  if (st.words[0] == "RANDOM" && target.order().empty()) return noOrder();
  std::vector<table::FieldIndex> fields;
  for (std::size_t i = 2; i < st.names.size(); ++i) {
    const int f = target.resolveFieldName(st.names[i].text);
    if (f < 0) return expr::variableNotFound(st.names[i].text);
    fields.push_back(f);
  }
  std::vector<const expr::CompiledExpression*> values;
  for (const Expr& e : st.exprs) {
    auto c = compiled(e);
    if (!c) return c.status();
    values.push_back(*c);
  }
  ScopeSpec all;
  all.kind = ScopeSpec::Kind::All;
  ScopeParts parts;
  if (auto s = scopeOf(all, parts, true); !s) return s;
  // The first record of this table for each key, and the other table's records.
  std::map<std::string, table::RecordNumber> first;
  auto r = target.forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    auto v = target.value(rec, targetKey);
    if (!v) return v.status();
    first.emplace(updateKey(*v), rec);
    return Status::ok();
  });
  if (!r) return r.status();
  std::vector<table::RecordNumber> sources;
  r = source->forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    sources.push_back(rec);
    return Status::ok();
  });
  if (!r) return r.status();
  const table::RecordNumber targetWas = target.recno(), sourceWas = source->recno();
  auto update = [&]() -> Status {
    for (table::RecordNumber rec : sources) {
      if ((++m_pollCount & 4095) == 0 && pollNow()) return interrupted();
      auto k = source->value(rec, sourceKey);
      if (!k) return k.status();
      auto match = first.find(updateKey(*k));
      if (match == first.end()) continue;
      if (auto s = source->goTo(rec); !s) return s;
      if (auto s = target.goTo(match->second); !s) return s;
      // The values are all worked out first, from the row as it was.
      std::vector<std::pair<table::FieldIndex, Value>> row;
      for (std::size_t i = 0; i < values.size(); ++i) {
        auto v = values[i]->evaluate(m_context);
        if (!v) return v.status();
        Value value = std::move(v.value());
        if (auto s = fitForField(target, target.fields()[static_cast<std::size_t>(fields[i])], value); !s) return s;
        row.emplace_back(fields[i], std::move(value));
      }
      if (auto s = target.replaceFields(match->second, row); !s) return s;
    }
    return Status::ok();
  };
  Status s = update();
  // Both tables are left on the records they were on.
  for (auto [table, was] : {std::pair{&target, targetWas}, std::pair{source, sourceWas}}) {
    if (was >= 1 && static_cast<std::uint64_t>(was) <= table->recordCount()) {
      (void)table->goTo(was);
    } else if (table->goBottom()) {
      (void)table->skip(1);
    }
  }
  return s;
}

Status Runner::appendFrom(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  AutoLocks locks;  // shared: the whole table and its appends for the statement
  if (auto s = lockFileForChange(*table, locks); !s) return s;
  if (auto s = lockForAppend(*table, locks); !s) return s;
  if (st.flags & kArray) return appendFromArray(st, *table);
  if (!st.words.empty() && st.words[0] == "DELIMITED") return appendDelimited(st, *table);
  const std::string type = st.words.empty() ? std::string() : st.words[0];
  auto kind = transferType(type, false);
  if (!kind) return unrecognizedPhrase();
  std::string ext = type.empty() || type == "DBF" ? "dbf" : type == "SDF" ? "txt" : transfer::extensionOf(*kind);
  auto path = filePath(st.names[0], ext);
  if (!path) return path.status();
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
  // TYPE XLSX SHEET name: the sheet named (a name or an expression).
  std::string sheet;
  if (*kind == transfer::FileType::Xlsx && st.names.size() > 1) {
    auto n = nameOf(st.names[1]);
    if (!n) return n.status();
    sheet = trim(*n);
  }
  // The file is read and appended in blocks; FOR tries each block's rows
  // in the test's cursor.
  std::optional<AppendTest> test;
  if (!st.scope.forCond.empty()) {
    auto opened = openAppendTest(*table, st.scope.forCond);
    if (!opened) return opened.status();
    test = *opened;
  }
  transfer::RowFilter filter;
  if (test)
    filter = [&](std::vector<transfer::Row>& block) -> Status {
      table::Table* c = m_areas.table(test->area);
      if (auto s = c->zap(); !s) return s;
      for (const auto& row : block)
        if (auto r = c->appendRow(row); !r) return r.status();
      std::size_t kept = 0;
      for (std::size_t i = 0; i < block.size(); ++i) {
        if (auto s = c->goTo(static_cast<table::RecordNumber>(i + 1)); !s) return s;
        auto holds = test->cond->evaluateCondition(m_context);
        if (!holds) return holds.status();
        if (*holds) {
          if (kept != i) block[kept] = std::move(block[i]);
          ++kept;
        }
      }
      block.resize(kept);
      return Status::ok();
    };
  auto appended = transfer::appendRowsFrom(*table, *path, *kind, filter, sheet);
  if (test) closeAppendTest(*test);
  if (!appended) return appended.status();
  const std::int64_t n = appended->rows;
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records added\n", n));
  }
  return Status::ok();
}

namespace {
// The classic delimited text: its quote around text and its separator.
struct Delimiting {
  char quote = '"';  // 0: none
  char separator = ',';
};
Delimiting delimitingOf(const std::string& spec) {
  Delimiting d;
  if (spec == "BLANK") {
    d.quote = 0;
    d.separator = ' ';
  } else if (spec == "TAB") {
    d.separator = '\t';
  } else if (spec.size() == 2 && spec[0] == 'S') {
    d.separator = spec[1];
  } else if (spec.size() == 2 && spec[0] == 'Q') {
    d.quote = spec[1];
  }
  return d;
}
}  // namespace

Status Runner::copyDelimited(const Statement& st, table::Table& table) {
  auto path = filePath(st.names[0], "txt");
  if (!path) return path.status();
  if (auto w = writesAllowed(*path); !w) return w;
  if (auto s = overwriteCheck(*path); !s) return s;
  std::vector<int> fields;
  if (st.exprs.empty()) {
    for (std::size_t i = 0; i < table.fields().size(); ++i)
      if (!table.fields()[i].isMemo() && !table.fields()[i].system()) fields.push_back(static_cast<int>(i));
    if (auto shown = shownFields(st, table); !shown.empty()) fields = std::move(shown);
  } else {
    auto listed = fieldList(st, table);
    if (!listed) return listed.status();
    fields = *listed;
  }
  const Delimiting d = delimitingOf(st.toFile.text);
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, true); !s) return s;
  const expr::CompiledExpression* cond = takeFor(parts);
  std::string text;
  std::int64_t copied = 0;
  auto r = table.forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text.push_back(d.separator);
      auto v = table.value(rec, fields[i]);
      if (!v) return v.status();
      switch (v->type()) {
        case ValueType::Character: {
          std::string_view s = v->text();
          while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
          if (d.quote) text.push_back(d.quote);
          text.append(s);
          if (d.quote) text.push_back(d.quote);
          break;
        }
        case ValueType::Date: {
          int y = 0, m = 0, dd = 0;
          if (ymdFromDate(v->dateValue(), y, m, dd)) text += fmt::format("{:04d}{:02d}{:02d}", y, m, dd);
          break;
        }
        case ValueType::Logical: text.push_back(v->boolean() ? 'T' : 'F'); break;
        case ValueType::Null: break;
        default: text += std::string(trim(printText(*v))); break;
      }
    }
    text += "\r\n";
    ++copied;
    return Status::ok();
  });
  if (!r) return r.status();
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return Status::error(ErrorCode::Io, fmt::format("The file {} could not be written.", *path));
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records copied\n", copied));
  }
  return Status::ok();
}

Status Runner::appendDelimited(const Statement& st, table::Table& table) {
  auto path = filePath(st.names[0], "txt");
  if (!path) return path.status();
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
  std::ifstream in(*path, std::ios::binary);
  std::string line;
  const Delimiting d = delimitingOf(st.toFile.text);
  std::vector<int> fields;
  for (std::size_t i = 0; i < table.fields().size(); ++i)
    if (!table.fields()[i].system()) fields.push_back(static_cast<int>(i));
  std::optional<AppendTest> test;
  if (!st.scope.forCond.empty()) {
    auto opened = openAppendTest(table, st.scope.forCond);
    if (!opened) return opened.status();
    test = *opened;
  }
  std::int64_t added = 0;
  auto readLines = [&]() -> Status {
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The line's values: quoted text may hold the separator.
    std::vector<std::string> values;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (d.quote && c == d.quote) {
        quoted = !quoted;
        continue;
      }
      if (!quoted && c == d.separator) {
        values.push_back(cur);
        cur.clear();
        if (d.separator == ' ')
          while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
        continue;
      }
      cur.push_back(c);
    }
    values.push_back(cur);
    std::vector<std::pair<table::FieldIndex, Value>> row;
    for (std::size_t i = 0; i < values.size() && i < fields.size(); ++i) {
      const table::Field& f = table.fields()[static_cast<std::size_t>(fields[i])];
      std::string_view v = trim(values[i]);
      Value value = Value::character(std::string(v));
      using table::FieldType;
      switch (f.type) {
        case FieldType::Numeric: case FieldType::Float: case FieldType::Integer: case FieldType::Double:
        case FieldType::Currency:
          value = Value::number(std::atof(std::string(v).c_str()));
          break;
        case FieldType::Date: {
          Date date;
          if (v.size() == 8) date = dateFromYmd(std::atoi(std::string(v.substr(0, 4)).c_str()),
                                                std::atoi(std::string(v.substr(4, 2)).c_str()),
                                                std::atoi(std::string(v.substr(6, 2)).c_str()));
          value = Value::date(date);
          break;
        }
        case FieldType::Logical: {
          char c = v.empty() ? 'F' : static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
          value = Value::logical(c == 'T' || c == 'Y');
          break;
        }
        default: break;
      }
      if (auto s = fitForField(table, f, value); !s) return s;
      row.emplace_back(fields[i], std::move(value));
    }
    auto appended = appendCells(table, test, row);
    if (!appended) return appended.status();
    if (*appended) ++added;
  }
  return Status::ok();
  };
  Status s = readLines();
  if (test) closeAppendTest(*test);
  if (!s) return s;
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records added\n", added));
  }
  return Status::ok();
}

Status Runner::copyTo(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  if (st.flags & kArray) return copyToArray(st, *table);
  if (!st.words.empty() && st.words[0] == "DELIMITED") return copyDelimited(st, *table);
  const std::string type = st.words.empty() ? std::string() : st.words[0];
  const bool withCdx = (st.flags & kWithCdx) != 0;
  auto kind = transferType(type, withCdx);
  if (!kind) return unrecognizedPhrase();
  std::string ext = type.empty() || type == "DBF" ? "dbf" : type == "SDF" ? "txt" : transfer::extensionOf(*kind);
  auto path = filePath(st.names[0], ext);
  if (!path) return path.status();
  if (auto w = writesAllowed(*path); !w) return w;
  if (openInArea(m_areas, *path)) return fileInUse();
  if (auto s = overwriteCheck(*path); !s) return s;
  // SET FIELDS ON: the fields of the list, as if named.
  std::vector<table::FieldIndex> shown = st.exprs.empty() ? shownFields(st, *table)
                                                          : std::vector<table::FieldIndex>();
  const bool whole = st.exprs.empty() && shown.empty() && st.scope.kind == ScopeSpec::Kind::Default &&
                     st.scope.forCond.empty() && st.scope.whileCond.empty();
  transfer::DbfOptions dbf;
  if (!st.codePage.empty()) {
    auto n = number(st.codePage);
    if (!n) return n.status();
    dbf.codePage = static_cast<int>(*n);
    if (auto s = transfer::checkTableCodePage(dbf.codePage); !s) return s;
  }
  std::int64_t copied = 0;
  if (whole && (*kind == transfer::FileType::Dbf || *kind == transfer::FileType::DbfCdx)) {
    auto r = transfer::copyTable(*table, *path, *kind, dbf);
    if (!r) return r.status();
    copied = r->rows;
  } else {
    // The rows the scope takes, the fields asked for, gathered first.
    std::vector<table::FieldIndex> fields = std::move(shown);
    if (!fields.empty()) {
    } else if (st.exprs.empty()) {
      for (int i = 0; i < table->fieldCount(); ++i)
        if (!table->fields()[static_cast<std::size_t>(i)].system()) fields.push_back(i);
    } else {
      for (const Expr& e : st.exprs) {
        int i = table->resolveFieldName(e.text);
        if (i < 0) return expr::variableNotFound(e.text);
        fields.push_back(i);
      }
    }
    std::vector<transfer::FieldSpec> specs;
    table::FieldList newFields;
    for (table::FieldIndex i : fields) {
      specs.push_back(transfer::fieldSpecOf(table->fields()[static_cast<std::size_t>(i)]));
      table::Field f = table->fields()[static_cast<std::size_t>(i)];
      f.name = fieldName(*table, i).substr(0, table::kMaxFieldName);
      f.flags &= static_cast<std::uint8_t>(~table::kFieldAutoIncrement);
      newFields.push_back(f);
    }
    transfer::MemoryRows rows(specs);
    ScopeParts parts;
    if (auto s = scopeOf(st.scope, parts, true); !s) return s;
    const expr::CompiledExpression* cond = takeFor(parts);
    auto r = table->forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
      if ((++m_pollCount & 4095) == 0 && pollNow()) return interrupted();
      auto h = holds(cond);
      if (!h) return h.status();
      if (!*h) return Status::ok();
      transfer::Row row;
      for (table::FieldIndex i : fields) {
        auto v = table->value(rec, i);
        if (!v) return v.status();
        row.push_back(std::move(v.value()));
      }
      rows.add(std::move(row));
      return Status::ok();
    });
    if (!r) return r.status();
    copied = static_cast<std::int64_t>(rows.rows().size());
    if (*kind == transfer::FileType::Dbf || *kind == transfer::FileType::DbfCdx) {
      // Written beside the target and moved into place, with its memo and index, when whole.
      const int codePage = dbf.codePage ? dbf.codePage : transfer::defaultCopyCodePage(*table);
      if (auto w = transfer::writeTable(newFields, rows.rows(), codePage, *path,
                                        *kind == transfer::FileType::DbfCdx ? table : nullptr);
          !w)
        return w;
    } else {
      auto w = transfer::copyTo(rows, *path, *kind);
      if (!w) return w.status();
    }
  }
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records copied\n", copied));
  }
  return Status::ok();
}

Status Runner::copyStructure(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  auto path = newTableFile(st.names[0]);
  if (!path) return path.status();
  if (auto s = overwriteCheck(*path); !s) return s;
  table::CreateOptions created;
  created.replace = true;
  if (st.exprs.empty()) {
    if (auto s = table->copyStructure(*path, created); !s) return s;
  } else {
    table::FieldList fields;
    for (const Expr& e : st.exprs) {
      int i = table->resolveFieldName(e.text);
      if (i < 0) return expr::variableNotFound(e.text);
      table::Field f = table->fields()[static_cast<std::size_t>(i)];
      f.name = fieldName(*table, i).substr(0, table::kMaxFieldName);
      fields.push_back(f);
    }
    auto made = table::Table::create(*path, fields, created);
    if (!made) return made.status();
    if (auto s = (*made)->close(); !s) return s;
  }
  if ((st.flags & kWithCdx) && table->structuralIndex()) return transfer::copyTags(*table, *path);
  return Status::ok();
}

Status Runner::fileCommand(const Statement& st) {
  auto from = filePath(st.names[0]);
  if (!from) return from.status();
  // ERASE and RENAME change the file named first; COPY FILE only reads it.
  if (st.op != Op::CopyFile)
    if (auto w = writesAllowed(*from); !w) return w;
  std::error_code ec;
  if (st.op == Op::EraseFile) {
    // ERASE takes a skeleton: every file of the directory that fits.
    fs::path p(*from);
    const std::string skeleton = upperAscii(p.filename().string());
    if (skeleton.find_first_of("*?") == std::string::npos) {
      if (!fs::is_regular_file(p, ec)) return fileMissing(*from);
      if (openInArea(m_areas, *from)) return fileInUse();
      if (!fs::remove(p, ec)) return Status::error(ErrorCode::Io, fmt::format("{} cannot be erased: {}", *from, ec.message()));
      return Status::ok();
    }
    for (const auto& entry : fs::directory_iterator(p.parent_path(), ec))
      if (entry.is_regular_file(ec) && likePattern(skeleton, upperAscii(entry.path().filename().string())) &&
          !openInArea(m_areas, entry.path().string()))
        fs::remove(entry.path(), ec);
    return Status::ok();
  }
  auto to = filePath(st.names[1]);
  if (!to) return to.status();
  if (auto w = writesAllowed(*to); !w) return w;
  if (!fs::is_regular_file(*from, ec)) return fileMissing(*from);
  if (st.op == Op::CopyFile) {
    if (openInArea(m_areas, *to)) return fileInUse();
    if (auto s = overwriteCheck(*to); !s) return s;
    fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
  } else {
    if (fs::exists(*to, ec)) return Status::error(ErrorCode::Exists, "File already exists.", 7);
    fs::rename(*from, *to, ec);
  }
  if (ec) return Status::error(ErrorCode::Io, fmt::format("{} cannot be written: {}", *to, ec.message()));
  return Status::ok();
}

// Changes the default directory of the environment, not the current directory of the process. It
// is effective because filePath and the file functions put it in front of relative names.
Status Runner::cd(const Statement& st) {
  Environment& env = Environment::current();
  if (st.names.empty()) {
    endLine();
    std::error_code ec;
    // Without a default directory, the directory of the process is shown, since that is where
    // relative names lead in that case.
    write((env.defaultDirectory.empty() ? fs::current_path(ec).string() : env.defaultDirectory) + "\n");
    return Status::ok();
  }
  auto path = filePath(st.names[0]);
  if (!path) return path.status();
  std::error_code ec;
  if (!fs::is_directory(*path, ec)) return Status::error(ErrorCode::NotFound, "Invalid path or file name.", 202);
  // Stored in full with dots and links resolved. From "/work/a", the name ".." is first joined to
  // "/work/a/.." and then kept as "/work", so repeated moves do not pile up.
  env.defaultDirectory = fs::weakly_canonical(*path, ec).string();
  return Status::ok();
}

Status Runner::listStructure(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  const Environment& env = Environment::current();
  endLine();
  auto [y, m, d] = table->lastUpdate();
  write(fmt::format("Structure for table:     {}\n", table->isCursor() ? std::string("(cursor)") : table->tablePath()));
  write(fmt::format("Number of data records:  {}\n", table->recordCount()));
  // A cursor has no file whose date could be shown.
  if (!table->isCursor())
    write(fmt::format("Date of last update:     {}\n", formatDate(dateFromYmd(y, m, d), env)));
  write(fmt::format("Code Page:               {}\n", table->codePage()));
  write("Field  Field Name   Type         Width   Dec  Nulls\n");
  // Starts at 1 for the deletion mark, the byte that precedes the fields in each DBF record.
  // Fields of width 10 and 8 therefore give a total of 19.
  int total = 1;
  int n = 0;
  for (int i = 0; i < table->fieldCount(); ++i) {
    const table::Field& f = table->fields()[static_cast<std::size_t>(i)];
    // System fields get neither a line nor a number, and their width is missing from the total as
    // well.
    if (f.system()) continue;
    // Numeric and Float show their decimals even when there are none, as 0; other types leave the
    // column blank unless they have some.
    std::string dec = f.decimals > 0 || f.type == table::FieldType::Numeric || f.type == table::FieldType::Float
                          ? std::to_string(f.decimals)
                          : "";
    write(fmt::format("{:>5}  {:<12} {:<12} {:>5} {:>5}  {}\n", ++n, fieldName(*table, i), typeName(f.type),
                      f.width, dec, f.nullable() ? "Yes" : "No"));
    total += f.width;
  }
  write(fmt::format("** Total **{:>31}\n", total));
  return Status::ok();
}

Status Runner::displayStatus(const Statement&) {
  const Environment& env = Environment::current();
  endLine();
  for (int area = 1; area <= 32767; ++area) {
    if (!m_areas.used(area)) {
      if (area > 64 && area > m_areas.unusedArea()) break;
      continue;
    }
    table::Table* t = m_areas.table(area);
    write(fmt::format("{}Select area: {:>3}, Table in Use: {}    Alias: {}\n", area == m_areas.currentArea() ? "Current " : "",
                      area, t->isCursor() ? std::string("(cursor)") : t->tablePath(), m_areas.alias(area)));
    if (!t->order().empty()) write(fmt::format("    Controlling order: {}  Key: {}\n", t->order(), m_areas.key(0, area)));
    if (!t->filterText().empty()) write(fmt::format("    Filter: {}\n", t->filterText()));
    if (std::string held = heldLocksText(*t); !held.empty()) write(fmt::format("    Lock(s): {}\n", held));
  }
  auto onOff = [](bool b) { return b ? "ON" : "OFF"; };
  write(fmt::format("Default directory: {}\n", env.defaultDirectory));
  write(fmt::format("Search path: {}\n", env.path));
  write(fmt::format("Decimals: {:>5}   Hours: {}   Date format: {}\n", env.decimals, env.hours,
                    formatDate(dateFromYmd(2000, 12, 31), env)));
  write(fmt::format("ANSI {:<4} CENTURY {:<4} CONSOLE {:<4} DELETED {:<4} ESCAPE {:<4} EXACT {:<4} EXCLUSIVE {}\n",
                    onOff(env.ansi), onOff(env.century), onOff(env.console), onOff(env.deleted),
                    onOff(env.escape), onOff(env.exact), onOff(env.exclusive)));
  write(fmt::format("HEADINGS {:<4} MULTILOCKS {:<4} NULL {:<4} SAFETY {:<4} SECONDS {:<4} TALK {}\n",
                    onOff(env.headings), onOff(env.multiLocks), onOff(env.nullDisplay), onOff(env.safety),
                    onOff(env.seconds), onOff(env.talk)));
  return Status::ok();
}

// The listing puts an array's elements behind the row of the array itself, with an empty name.
// Each named row therefore decides for the element rows that follow it.
Status Runner::listMemory(const Statement& st) {
  const std::string pattern = st.names.empty() ? std::string() : upperAscii(trim(st.names[0].text));
  endLine();
  // Carries the last decision over to the element rows. If a skeleton leaves out array A, the
  // elements of A are skipped with it.
  bool show = true;
  int count = 0;
  for (const auto& row : m_variables.listing()) {
    if (!row.name.empty()) {
      show = pattern.empty() || likePattern(pattern, upperAscii(row.name));
      if (!show) continue;
      // Counts names, not lines: an array of three elements takes four lines and counts as one
      // variable.
      ++count;
      write(fmt::format("{:<11}{:<6}{}  {}\n", upperAscii(row.name), row.scope, row.type, row.value));
    } else if (show) {
      write(fmt::format("  {:<9}      {}  {}\n", row.element, row.type, row.value));
    }
  }
  write(fmt::format("{} variables defined\n", count));
  return Status::ok();
}

Status Runner::createTable(const Statement& st) {
  table::FieldList fields;
  for (const FieldDef& d : st.fields) {
    if (d.type == 'C' && d.width == 0) return Status::error(ErrorCode::InvalidArgument, "Field width is invalid.", 1998);
    fields.push_back(table::makeField(d.name, static_cast<table::FieldType>(d.type), d.width, d.decimals, d.nullable));
  }
  if (auto s = table::Table::validateFields(fields, (st.flags & kCursor) ? table::kMaxCursorFieldName : table::kMaxFieldName); !s)
    return s;
  auto name = nameOf(st.names[0]);
  if (!name) return name.status();
  bumpEpoch();
  if (st.flags & kCursor) {
    std::string alias = upperAscii(trim(*name));
    int area = m_areas.areaOf(alias);
    if (area > 0 && m_areas.used(area)) (void)m_areas.closeArea(area);
    auto c = table::Table::cursor(fields);
    if (!c) return c.status();
    return m_areas.adopt(std::move(c.value()), alias).status();
  }
  auto path = filePath(st.names[0], "dbf");
  if (!path) return path.status();
  if (auto w = writesAllowed(*path); !w) return w;
  if (auto s = overwriteCheck(*path); !s) return s;
  if (openInArea(m_areas, *path)) return fileInUse();
  std::error_code ec;
  fs::remove(*path, ec);
  auto made = table::Table::create(*path, fields);
  if (!made) return made.status();
  if (auto s = (*made)->close(); !s) return s;
  table::OpenOptions options;
  options.exclusive = true;
  return m_areas.useIn(m_areas.unusedArea(), *path, "", options).status();
}

Status Runner::alterTable(const Statement& st) {
  auto name = nameOf(st.names[0]);
  if (!name) return name.status();
  bumpEpoch();
  std::unique_ptr<table::Table> own;
  table::Table* table = m_areas.table(std::string_view(trim(*name)));
  if (table == nullptr) {
    auto path = filePath(st.names[0], "dbf");
    if (!path) return path.status();
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
    table::OpenOptions o;
    o.exclusive = true;
    auto opened = table::Table::open(*path, o);
    if (!opened) return opened.status();
    own = std::move(opened.value());
    table = own.get();
  }
  if (auto w = writesAllowed(table->tablePath()); !w) return w;
  const std::string& action = st.words[0];
  Status s = Status::ok();
  auto fieldOf = [](const FieldDef& d) {
    return table::makeField(d.name, static_cast<table::FieldType>(d.type), d.width, d.decimals, d.nullable);
  };
  if (action == "ADD") {
    s = table->addField(fieldOf(st.fields[0]));
  } else if (action == "ALTER") {
    table::Field f = fieldOf(st.fields[0]);
    table::FieldChange change;
    change.newName = f.name;
    change.type = f.type;
    change.width = f.width;
    change.decimals = f.decimals;
    change.nullable = f.nullable();
    s = table->changeField(f.name, change);
  } else if (action == "DROP") {
    auto field = nameOf(st.names[1]);
    s = field ? table->dropField(upperAscii(*field)) : field.status();
  } else {
    auto from = nameOf(st.names[1]);
    auto to = nameOf(st.names[2]);
    if (!from) return from.status();
    if (!to) return to.status();
    s = table->renameField(upperAscii(*from), upperAscii(*to));
  }
  if (own) {
    Status c = own->close();
    if (s) s = c;
  }
  return s;
}

Status Runner::insertInto(const Statement& st) {
  auto name = nameOf(st.names[0]);
  if (!name) return name.status();
  std::string alias = upperAscii(trim(*name));
  table::Table* table = m_areas.table(std::string_view(alias));
  if (table == nullptr) {
    // Not open: opened in a work area of its own, as USE would.
    auto path = filePath(st.names[0], "dbf");
    if (!path) return path.status();
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
    const int before = m_areas.currentArea();
    table::OpenOptions options;
    options.readOnly = !mayWrite(*path);
    auto area = m_areas.useIn(m_areas.unusedArea(), *path, "", options);
    if (!area) return area.status();
    (void)m_areas.selectArea(before);
    bumpEpoch();
    table = m_areas.table(*area);
  }
  std::vector<table::FieldIndex> fields;
  if (st.names.size() > 1) {
    for (std::size_t i = 1; i < st.names.size(); ++i) {
      int f = table->resolveFieldName(st.names[i].text);
      if (f < 0) return expr::variableNotFound(st.names[i].text);
      fields.push_back(f);
    }
  } else {
    for (int i = 0; i < table->fieldCount(); ++i)
      if (!table->fields()[static_cast<std::size_t>(i)].system()) fields.push_back(i);
    if (st.exprs.size() > fields.size()) return expr::tooManyArguments();
  }
  std::vector<std::pair<table::FieldIndex, Value>> row;
  for (std::size_t i = 0; i < st.exprs.size(); ++i) {
    auto v = eval(st.exprs[i]);
    if (!v) return v.status();
    row.emplace_back(fields[i], std::move(v.value()));
  }
  AutoLocks locks;
  if (auto s = lockForAppend(*table, locks); !s) return s;
  const table::RecordNumber before = table->recordCount();
  auto rec = table->appendBlank();
  if (!rec) return rec.status();
  if (auto s = table->replaceFields(*rec, row); !s) {
    // The row is taken back so that a refused value adds nothing.
    if (!table->truncateRecords(before)) (void)table->setDeleted(*rec, true);
    return s;
  }
  return Status::ok();
}

Status Runner::scatter(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  std::vector<table::FieldIndex> fields;
  if (!st.exprs.empty()) {
    for (const Expr& e : st.exprs) {
      int i = table->resolveFieldName(e.text);
      if (i < 0) return expr::variableNotFound(e.text);
      fields.push_back(i);
    }
  } else {
    for (int i = 0; i < table->fieldCount(); ++i) {
      const auto& f = table->fields()[static_cast<std::size_t>(i)];
      if (!f.system() && (!f.isMemo() || (st.flags & kMemo))) fields.push_back(i);
    }
  }
  std::vector<Value> values;
  for (table::FieldIndex i : fields) {
    const auto& f = table->fields()[static_cast<std::size_t>(i)];
    if ((st.flags & kBlank) || table->eof()) {
      values.push_back(blankOf(f));
      continue;
    }
    auto v = table->value(table->recno(), i);
    if (!v) return v.status();
    values.push_back(std::move(v.value()));
  }
  if (!st.names.empty()) return fillArray(st.names[0].text, {values});
  bumpEpoch();
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (auto s = m_variables.assign(upperAscii(fieldName(*table, fields[k])), std::move(values[k])); !s) return s;
  return Status::ok();
}

Status Runner::gather(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  if (table->eof()) return Status::ok();
  std::vector<table::FieldIndex> fields;
  if (!st.exprs.empty()) {
    for (const Expr& e : st.exprs) {
      int i = table->resolveFieldName(e.text);
      if (i < 0) return expr::variableNotFound(e.text);
      fields.push_back(i);
    }
  } else {
    for (int i = 0; i < table->fieldCount(); ++i) {
      const auto& f = table->fields()[static_cast<std::size_t>(i)];
      if (!f.system() && (!f.isMemo() || (st.flags & kMemo))) fields.push_back(i);
    }
  }
  std::vector<std::pair<table::FieldIndex, Value>> row;
  if (!st.names.empty()) {
    const expr::Variable* a = m_variables.find(st.names[0].text);
    if (a == nullptr) return expr::variableNotFound(st.names[0].text);
    if (!a->isArray) return expr::notAnArray(st.names[0].text);
    for (std::size_t k = 0; k < fields.size() && k < a->elements.size(); ++k)
      row.emplace_back(fields[k], a->elements[k]);
  } else {
    // Fields without a variable of their name keep their values.
    for (table::FieldIndex i : fields) {
      const expr::Variable* v = m_variables.find(upperAscii(fieldName(*table, i)));
      if (v != nullptr && !v->isArray) row.emplace_back(i, v->value);
    }
  }
  if (row.empty()) return Status::ok();
  AutoLocks locks;
  if (auto s = lockRecordForChange(*table, table->recno(), locks); !s) return s;
  return table->replaceFields(table->recno(), row);
}

Status Runner::prepareCalculation(const Statement& st, Calculation& c) {
  c.st = &st;
  for (const Expr& e : st.exprs) {
    auto compiledExpr = compiled(e);
    if (!compiledExpr) return compiledExpr.status();
    c.exprs.push_back(*compiledExpr);
  }
  const std::size_t n = c.exprs.size();
  c.sums.assign(n, 0.0);
  c.counts.assign(n, 0);
  c.best.assign(n, std::nullopt);
  c.decimals.assign(n, 0);
  return Status::ok();
}

Status Runner::calculationRow(Calculation& c) {
  const Statement& st = *c.st;
  for (std::size_t i = 0; i < c.exprs.size(); ++i) {
    const std::string& fn = st.words[i];
    if (fn == "CNT") {
      ++c.counts[i];
      continue;
    }
    auto v = c.exprs[i]->evaluate(m_context);
    if (!v) return v.status();
    if (v->isNull()) continue;
    if (fn == "SUM" || fn == "AVG") {
      if (v->type() != ValueType::Numeric) return expr::typeMismatch();
      c.sums[i] += v->num();
      ++c.counts[i];
      c.decimals[i] = std::max<int>(c.decimals[i], v->numeric().decimals);
      continue;
    }
    std::optional<Value>& best = c.best[i];
    if (best && best->type() != v->type()) return expr::typeMismatch();
    bool better = !best;
    if (!better) {
      switch (v->type()) {
        case ValueType::Numeric: better = fn == "MIN" ? v->num() < best->num() : v->num() > best->num(); break;
        case ValueType::Date:
          better = fn == "MIN" ? v->dateValue().jdn < best->dateValue().jdn
                               : v->dateValue().jdn > best->dateValue().jdn;
          break;
        case ValueType::DateTime:
          better = fn == "MIN" ? v->dateTimeValue() < best->dateTimeValue()
                               : v->dateTimeValue() > best->dateTimeValue();
          break;
        case ValueType::Character: better = fn == "MIN" ? v->text() < best->text() : v->text() > best->text(); break;
        default: return expr::typeMismatch();
      }
    }
    if (better) best = std::move(v.value());
  }
  return Status::ok();
}

Status Runner::finishCalculation(Calculation& c) {
  const Statement& st = *c.st;
  const Environment& env = Environment::current();
  const std::size_t n = c.exprs.size();
  std::vector<Value> results;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& fn = st.words[i];
    if (fn == "CNT") results.push_back(Value::integer(static_cast<std::int64_t>(c.counts[i])));
    else if (fn == "SUM") results.push_back(Value::number(c.sums[i], NumericKind::Float, -1, c.decimals[i]));
    else if (fn == "AVG")
      results.push_back(Value::number(c.counts[i] ? c.sums[i] / static_cast<double>(c.counts[i]) : 0.0,
                                      NumericKind::Float, -1, std::max(c.decimals[i], env.decimals)));
    else results.push_back(c.best[i] ? *c.best[i] : Value::null(ValueType::Numeric));
  }
  if (!st.targets.empty()) {
    for (std::size_t i = 0; i < n; ++i)
      if (auto s = assign(st.targets[i], results[i]); !s) return s;
    return Status::ok();
  }
  if (env.talk) {
    endLine();
    std::string line;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) line.push_back(' ');
      line += printText(results[i]);
    }
    write(line + "\n");
  }
  return Status::ok();
}

Status Runner::calculate(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, true); !s) return s;
  Calculation c;
  if (auto s = prepareCalculation(st, c); !s) return s;
  const expr::CompiledExpression* cond = takeFor(parts);
  auto r = (*t)->forEach(parts.scope, m_context, [&](table::RecordNumber) -> Status {
    if ((++m_pollCount & 4095) == 0 && pollNow()) return interrupted();
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    return calculationRow(c);
  });
  if (!r) return r.status();
  return finishCalculation(c);
}

// ---------------------------------------------------------------- output

Status Runner::textStatement(const Statement& st) {
  // Takes the lines between TEXT and ENDTEXT, fills in expressions if asked to, and sends the
  // result either to a variable or to the output.
  std::string text = st.names[0].text;
  if (st.flags & kTextMerge) {
    // <<expr>>: the expression's value as ? shows it, trimmed.
    std::string merged;
    std::size_t pos = 0;
    // With "Total <<2+3>> due", `open` is 6 and `close` is 11. "Total " is copied, "2+3" is
    // evaluated to 5, and the scan goes on at 13 with " due". The text put in is not searched
    // again, so a value that contains << is left alone.
    while (pos < text.size()) {
      std::size_t open = text.find("<<", pos);
      std::size_t close = open == std::string::npos ? open : text.find(">>", open + 2);
      // Covers both no further << and one without its >>. The rest is copied as it stands, markers
      // included.
      if (close == std::string::npos) {
        merged.append(text, pos, std::string::npos);
        break;
      }
      merged.append(text, pos, open - pos);
      Expr e = Expr::of(std::string(trim(std::string_view(text).substr(open + 2, close - open - 2))));
      auto v = eval(e);
      if (!v) return v.status();
      std::string shown = printText(*v);
      // Only numbers are trimmed, since their printed form may be padded; spaces in a character
      // value belong to the value.
      merged.append(v->type() == ValueType::Numeric ? std::string(trim(shown)) : shown);
      pos = close + 2;
    }
    text = std::move(merged);
  }
  if (!st.targets.empty()) {
    // TO var: the lines without the last line end.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // ADDITIVE puts the text behind what the variable holds. If it does not exist, is an array or
    // is not of character type, the new text simply replaces it.
    if (st.flags & kAdditive) {
      const expr::Variable* v = m_variables.find(st.targets[0].name);
      if (v != nullptr && !v->isArray && v->value.type() == ValueType::Character) text = v->value.text() + text;
    }
    return assign(st.targets[0], Value::character(std::move(text)));
  }
  // Reached only when there is no target, so NOSHOW and a console switched off both mean that the
  // text is dropped here.
  if ((st.flags & kNoShow) || !Environment::current().console) return Status::ok();
  endLine();
  write(text);
  return Status::ok();
}

// exprs[0] is the message and exprs[1] the timeout. Both entries must be present; an empty
// expression marks a clause that was left out.
Status Runner::waitStatement(const Statement& st) {
  std::string text = "Press any key to continue...";
  if (!st.exprs[0].empty()) {
    auto v = eval(st.exprs[0]);
    if (!v) return v.status();
    text = printText(*v);
  }
  double timeout = 0;
  if (!st.exprs[1].empty()) {
    auto n = number(st.exprs[1]);
    if (!n) return n.status();
    // Negative timeouts become 0, the same value as when no timeout is given.
    timeout = std::max(0.0, *n);
  }
  const bool window = (st.flags & kWindow) != 0;
  // A window message is left to the host alone; otherwise the text is also written to the output.
  // The host receives the text in both cases.
  if (!window && Environment::current().console && !text.empty()) {
    endLine();
    write(text + "\n");
  }
  std::string key = m_host->wait(text, window, (st.flags & kNoWait) != 0, timeout);
  if (!st.targets.empty()) return assign(st.targets[0], Value::character(key));
  return Status::ok();
}

// Raises an error by returning it as the statement's own status, so it takes the same way as a
// genuine failure. A number becomes the error's number, a text its message.
Status Runner::errorStatement(const Statement& st) {
  auto v = eval(st.exprs[0]);
  if (!v) return v.status();
  if (v->type() == ValueType::Numeric) {
    // Fractions are cut off before the range is tested, so 12.7 raises error 12 and 0.5 is
    // refused.
    std::int64_t n = static_cast<std::int64_t>(v->num());
    if (n < 1 || n > 9999) return expr::invalidArgument();
    return Status::error(ErrorCode::InvalidArgument, fmt::format("Error number {}.", n), static_cast<int>(n));
  }
  if (v->type() == ValueType::Character) return Status::error(ErrorCode::InvalidArgument, v->text(), 1098);
  return expr::typeMismatch();
}

Status Runner::reportForm(const Statement& st) {
  auto file = nameOf(st.names[0]);
  if (!file) return file.status();
  ReportFormRequest request;
  request.file = std::string(trim(*file));
  if (fs::path(request.file).extension().empty()) request.file += ".tbr";
  if (fs::path(request.file).is_relative() && !Environment::current().defaultDirectory.empty())
    request.file = (fs::path(Environment::current().defaultDirectory) / request.file).string();
  request.workArea = m_areas.currentArea();
  switch (st.scope.kind) {
    case ScopeSpec::Kind::Default:
    case ScopeSpec::Kind::All: request.scope = ReportFormRequest::Scope::All; break;
    case ScopeSpec::Kind::Rest: request.scope = ReportFormRequest::Scope::Rest; break;
    case ScopeSpec::Kind::Next:
    case ScopeSpec::Kind::Record: {
      auto n = number(st.scope.count);
      if (!n) return n.status();
      request.scope = st.scope.kind == ScopeSpec::Kind::Next ? ReportFormRequest::Scope::Next
                                                            : ReportFormRequest::Scope::Record;
      request.scopeCount = static_cast<long long>(*n);
      break;
    }
  }
  if (st.scope.kind == ScopeSpec::Kind::Default && !st.scope.whileCond.empty())
    request.scope = ReportFormRequest::Scope::Rest;
  request.forExpr = st.scope.forCond.text;
  request.whileExpr = st.scope.whileCond.text;
  std::size_t fileArg = 1;
  for (const std::string& w : st.words) {
    if (w == "HEADING") {
      auto v = eval(st.exprs[0]);
      if (!v) return v.status();
      request.heading = printText(*v);
    } else if (w == "NOEJECT") request.noEject = true;
    else if (w == "SUMMARY") request.summary = true;
    else if (w == "PREVIEW") request.preview = true;
    else if (w == "PRINTER") request.toPrinter = true;
    else if (w == "PROMPT") request.prompt = true;
    else if (w == "NOCONSOLE") request.noConsole = true;
    else if (w == "FILE" || w == "PDF") {
      auto p = filePath(st.names[fileArg++], w == "FILE" ? "txt" : "pdf");
      if (!p) return p.status();
      if (auto allowed = writesAllowed(*p); !allowed) return allowed;
      (w == "FILE" ? request.toFile : request.toPdf) = *p;
    }
  }
  if (!m_reportHook) return Status::error(ErrorCode::Unsupported, "Reports cannot be run here.", kErrNotSupported);
  endLine();
  return m_reportHook(request);
}

// Hands the editing over to the host. Without a name the path stays empty, and for kinds other
// than COMMAND and REPORT no extension is added.
Status Runner::modifyFile(const Statement& st) {
  const std::string& kind = st.words[0];
  std::string path;
  if (!st.names[0].empty()) {
    auto p = filePath(st.names[0], kind == "COMMAND" ? "prg" : kind == "REPORT" ? "tbr" : "");
    if (!p) return p.status();
    path = *p;
  }
  endLine();
  return m_host->modify(kind, path);
}

Status Runner::buildApp(const Statement& st) {
  auto app = filePath(st.names[0], "app");
  if (!app) return app.status();
  if (auto s = writesAllowed(*app); !s) return s;
  std::vector<std::string> sources;
  for (std::size_t i = 1; i < st.names.size(); ++i) {
    auto p = filePath(st.names[i], "prg");
    if (!p) return p.status();
    sources.push_back(*p);
  }
  if (auto s = overwriteCheck(*app); !s) return s;
  return buildApplication(*app, sources);
}

// ---------------------------------------------------------------- procedures

Status Runner::setProcedure(const Statement& st) {
  if (!(st.flags & kAdditive)) m_libraries.clear();
  for (const NameArg& n : st.names) {
    auto path = filePath(n, "prg");
    if (!path) return path.status();
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
    auto program = loadProgram(*path);
    if (!program) return program.status();
    m_libraries.emplace_back(*path, std::move(program.value()));
  }
  m_procedureNames.clear();
  if (m_root)
    for (auto& [name, proc] : m_root->procedures) m_procedureNames.push_back(name);
  for (auto& [file, lib] : m_libraries)
    for (auto& [name, proc] : lib->procedures) m_procedureNames.push_back(name);
  bumpEpoch();
  return Status::ok();
}

Result<Runner::Callee> Runner::findCallee(const std::string& name, const std::string& inFile,
                                          const std::string& spelled) {
  auto in = [&](const CompiledProgram* p) -> std::optional<Callee> {
    if (p == nullptr) return std::nullopt;
    auto it = p->procedures.find(name);
    if (it == p->procedures.end()) return std::nullopt;
    return Callee{p, it->second.start};
  };
  auto programFile = [&](const std::string& file, bool whole) -> Result<Callee> {
    NameArg n{file};
    auto path = filePath(n, "prg");
    if (!path) return path.status();
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) {
      // DO takes names in any case; files on disk keep theirs.
      fs::path p(*path);
      fs::path lower = p.parent_path() / fs::path(toLowerAscii(p.filename().string()));
      if (fs::is_regular_file(lower, ec)) *path = lower.string();
    }
    if (!fs::is_regular_file(*path, ec)) return fileMissing(*path);
    // Read again when the file changed since (an edit between two DOs).
    const std::int64_t stamp = fs::last_write_time(*path, ec).time_since_epoch().count();
    const std::uintmax_t size = fs::file_size(*path, ec);
    auto it = m_programFiles.find(*path);
    if (it == m_programFiles.end() || it->second.stamp != stamp || it->second.size != size) {
      // A program still running keeps its compiled form until the run ends.
      if (it != m_programFiles.end()) m_retired.push_back(std::move(it->second.program));
      auto program = loadProgram(*path);
      if (!program) return program.status();
      ProgramFile& f = m_programFiles[*path];
      f.stamp = stamp;
      f.size = size;
      f.program = std::move(program.value());
      it = m_programFiles.find(*path);
    }
    const CompiledProgram* p = it->second.program.get();
    if (whole) return Callee{p, 0};
    if (auto c = in(p)) return *c;
    return expr::unknownFunction(name);
  };
  if (!inFile.empty()) return programFile(inFile, false);
  if (auto c = in(m_current)) return *c;
  if (auto c = in(m_root)) return *c;
  for (auto& [file, lib] : m_libraries)
    if (auto c = in(lib.get())) return *c;
  // A program file of that name runs from its top.
  const std::string& file = spelled.empty() ? name : spelled;
  std::error_code ec;
  NameArg n{file};
  auto path = filePath(n, "prg");
  if (path) {
    fs::path p(*path);
    if (fs::is_regular_file(p, ec) ||
        fs::is_regular_file(p.parent_path() / fs::path(toLowerAscii(p.filename().string())), ec))
      return programFile(file, true);
  }
  return expr::unknownFunction(name);
}

// Hands the next array element to the loop variable and returns false when none is left. In this
// kind of loop `remaining` counts upwards: it is the index of the element to be taken next.
Result<bool> Runner::forEachNext(const Statement& head, LoopState& loop, bool first) {
  if (first) loop.remaining = 0;
  // The array is looked up on every pass, so a loop body that releases or resizes it is noticed
  // here and no stale pointer is used.
  const expr::Variable* a = m_variables.find(head.names[0].text);
  if (a == nullptr) return expr::variableNotFound(head.names[0].text);
  if (!a->isArray) return expr::notAnArray(head.names[0].text);
  if (loop.remaining >= a->elements.size()) return false;
  // Copied before the assignment, which may change the very variable that the element lives in.
  Value v = a->elements[static_cast<std::size_t>(loop.remaining++)];
  if (auto s = assign(head.targets[0], std::move(v)); !s) return s;
  return true;
}

// ---------------------------------------------------------------- functions

Result<Value> Runner::hostFunction(int id, std::vector<Value>& args) {
  auto text = [&](std::size_t i, std::string def = {}) -> Result<std::string> {
    if (i >= args.size()) return def;
    if (args[i].type() != ValueType::Character) return expr::typeMismatch();
    return args[i].text();
  };
  auto num = [&](std::size_t i, double def) -> Result<double> {
    if (i >= args.size()) return def;
    if (args[i].type() != ValueType::Numeric) return expr::typeMismatch();
    return args[i].num();
  };
  auto atMost = [&](std::size_t n) -> Status { return args.size() > n ? expr::tooManyArguments() : Status::ok(); };
  auto atLeast = [&](std::size_t n) -> Status { return args.size() < n ? expr::tooFewArguments() : Status::ok(); };
  auto pathOf = [&](const std::string& name) {
    fs::path p(name);
    const Environment& env = Environment::current();
    if (p.is_relative() && !env.defaultDirectory.empty()) p = fs::path(env.defaultDirectory) / p;
    return p.string();
  };
  if (id >= kHfAlen && id <= kHfAsubscript) return arrayFunction(id, args);
  if (id >= kHfSeek && id <= kHfAfields) return moreFunction(id, args);
  if (id >= kHfRlock && id <= kHfIsFlocked) return lockFunction(id, args);
  switch (id) {
    case kHfError:
      if (auto s = atMost(0); !s) return s;
      return Value::integer(m_lastError.number);
    case kHfPcount:
      if (auto s = atMost(0); !s) return s;
      return Value::integer(m_argCount);
    case kHfParameters:
      if (auto s = atMost(0); !s) return s;
      return Value::integer(m_lastCallArgs);
    case kHfMessage: {
      if (auto s = atMost(1); !s) return s;
      if (args.empty()) return Value::character(m_lastError.message);
      // MESSAGE(1): the source line of the error.
      const CompiledProgram* p = m_current ? m_current : m_root;
      if (p) {
        auto it = p->lineText.find(m_lastError.line);
        if (it != p->lineText.end()) return Value::character(it->second);
      }
      return Value::character("");
    }
    case kHfLineno: {
      if (auto s = atMost(1); !s) return s;
      auto relative = num(0, 0);
      if (!relative) return relative.status();
      // LINENO(1): counted from the first line of the running procedure.
      if (*relative != 0 && !m_procedureLines.empty()) return Value::integer(m_line - m_procedureLines.back() + 1);
      return Value::integer(m_line);
    }
    case kHfProgram: {
      if (auto s = atMost(1); !s) return s;
      auto n = num(0, -1);
      if (!n) return n.status();
      if (*n < 0) return Value::character(m_programNames.empty() ? "" : m_programNames.back());
      if (*n < 1) return Value::character(m_programNames.empty() ? "" : m_programNames.front());
      if (*n > static_cast<double>(m_programNames.size())) return Value::character("");
      return Value::character(m_programNames[static_cast<std::size_t>(*n) - 1]);
    }
    case kHfAerror: {
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(1); !s) return s;
      auto name = text(0);
      if (!name) return name.status();
      if (m_lastError.number == 0) return Value::integer(0);
      std::vector<Value> row = {Value::integer(m_lastError.number), Value::character(m_lastError.message),
                                Value::null(), Value::null(), Value::null(), Value::null(), Value::null()};
      // One row of seven columns.
      const std::string array = upperAscii(trim(*name));
      expr::VariableScope scope = expr::VariableScope::Private;
      if (const expr::Variable* v = m_variables.find(array)) scope = v->scope;
      bumpEpoch();
      if (auto s = m_variables.declareArray(array, 1, 7, scope); !s) return s;
      for (std::size_t c = 0; c < row.size(); ++c)
        (void)m_variables.assignElement(array, 1, static_cast<int>(c) + 1, row[c]);
      return Value::integer(1);
    }
    case kHfStrToFile: {
      if (auto s = atLeast(2); !s) return s;
      if (auto s = atMost(3); !s) return s;
      auto content = text(0);
      auto file = text(1);
      if (!content) return content.status();
      if (!file) return file.status();
      bool additive = false;
      if (args.size() > 2) {
        if (args[2].type() == ValueType::Logical) additive = args[2].boolean();
        else if (args[2].type() == ValueType::Numeric) additive = (static_cast<int>(args[2].num()) & 1) != 0;
        else return expr::typeMismatch();
      }
      const std::string path = pathOf(*file);
      if (auto w = writesAllowed(path); !w) return w;
      std::ofstream out(path, std::ios::binary | (additive ? std::ios::app : std::ios::trunc));
      if (!out) return Value::integer(0);
      out.write(content->data(), static_cast<std::streamsize>(content->size()));
      out.close();
      return Value::integer(out ? static_cast<std::int64_t>(content->size()) : 0);
    }
    case kHfFileToStr: {
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(1); !s) return s;
      auto file = text(0);
      if (!file) return file.status();
      const std::string path = pathOf(*file);
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) return fileMissing(path);
      // Never more than a string holds, and never a FIFO or a device put in its place.
      constexpr std::uint64_t kLargest = 16u * 1024 * 1024;
      if (fs::file_size(path, ec) > kLargest && !ec) return expr::stringTooLong();
      auto bytes = os::readRegularFile(path, kLargest);
      if (!bytes) return bytes.status();
      return Value::character(std::move(bytes).value());
    }
    case kHfAdir: {
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(3); !s) return s;
      auto name = text(0);
      auto skeleton = text(1, "*.*");
      if (!name) return name.status();
      if (!skeleton) return skeleton.status();
      fs::path p(pathOf(*skeleton));
      std::string pattern = upperAscii(p.filename().string());
      if (pattern == "*.*") pattern = "*";
      std::vector<std::vector<Value>> rows;
      std::error_code ec;
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(p.parent_path(), ec))
        if (entry.is_regular_file(ec) && likePattern(pattern, upperAscii(entry.path().filename().string())))
          found.push_back(entry.path());
      std::sort(found.begin(), found.end());
      for (const fs::path& f : found) {
        auto size = fs::file_size(f, ec);
        auto when = fs::last_write_time(f, ec);
        auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            when - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
        std::time_t tt = std::chrono::system_clock::to_time_t(sys);
        std::tm tm{};
        localtime_r(&tt, &tm);
        rows.push_back(std::vector<Value>{
            Value::character(upperAscii(f.filename().string())), Value::integer(static_cast<std::int64_t>(size)),
            Value::date(dateFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)),
            Value::character(fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec)),
            Value::character("A....")});
      }
      if (rows.empty()) return Value::integer(0);
      const std::string array = upperAscii(trim(*name));
      expr::VariableScope scope = expr::VariableScope::Private;
      if (const expr::Variable* v = m_variables.find(array)) scope = v->scope;
      bumpEpoch();
      if (auto s = m_variables.declareArray(array, static_cast<int>(rows.size()), 5, scope); !s) return s;
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 5; ++c)
          (void)m_variables.assignElement(array, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
      return Value::integer(static_cast<std::int64_t>(rows.size()));
    }
    case kHfMessageBox: {
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(4); !s) return s;
      std::string shown = args[0].type() == ValueType::Character ? args[0].text() : printText(args[0]);
      auto flags = num(1, 0);
      auto caption = text(2);
      if (!flags) return flags.status();
      if (!caption) return caption.status();
      return Value::integer(m_host->messageBox(shown, *caption, static_cast<int>(*flags)));
    }
    case kHfInputBox: {
      if (auto s = atLeast(1); !s) return s;
      auto prompt = text(0);
      auto caption = text(1);
      auto def = text(2);
      if (!prompt) return prompt.status();
      if (!caption) return caption.status();
      if (!def) return def.status();
      return Value::character(m_host->inputBox(*prompt, *caption, *def));
    }
    case kHfGetFile: {
      auto ext = text(0);
      auto caption = text(1);
      if (!ext) return ext.status();
      if (!caption) return caption.status();
      return Value::character(m_host->getFile(*ext, *caption));
    }
    case kHfPutFile: {
      auto caption = text(0);
      auto file = text(1);
      auto ext = text(2);
      if (!caption) return caption.status();
      if (!file) return file.status();
      if (!ext) return ext.status();
      return Value::character(m_host->putFile(*caption, *file, *ext));
    }
    case kHfGetDir: {
      auto dir = text(0);
      auto caption = text(1);
      if (!dir) return dir.status();
      if (!caption) return caption.status();
      return Value::character(m_host->getDir(*dir, *caption));
    }
    case kHfSys: {
      if (auto s = atLeast(1); !s) return s;
      auto n = num(0, 0);
      if (!n) return n.status();
      if (*n == 16) {
        // The program running (at level m): its file; in a procedure
        // "PROCEDURE NAME file".
        auto level = num(1, 0);
        if (!level) return level.status();
        std::size_t at = m_programNames.size();
        if (*level >= 1) {
          if (*level > static_cast<double>(m_programNames.size())) return Value::character("");
          at = static_cast<std::size_t>(*level);
        }
        if (at == 0) return Value::character("");
        const std::string& path = m_programPaths[at - 1];
        if (at == 1) return Value::character(path);
        return Value::character("PROCEDURE " + m_programNames[at - 1] + (path.empty() ? "" : " " + path));
      }
      if (*n == 2011) return Value::character(lockState(m_areas.currentArea()));
      if (*n == 5 || *n == 2003) {
        // The default drive (none on this system) and the default directory.
        const Environment& env = Environment::current();
        std::error_code ec;
        std::string dir = env.defaultDirectory.empty() ? fs::current_path(ec).string() : env.defaultDirectory;
        std::string drive;
        if (dir.size() >= 2 && dir[1] == ':') {
          drive = dir.substr(0, 2);
          dir.erase(0, 2);
        }
        return Value::character(*n == 5 ? drive : dir);
      }
      if (*n == 3) {
        // A legal file name, unique for the session: eight digits.
        static std::uint64_t counter = 0;
        std::uint64_t v = static_cast<std::uint64_t>(
                              std::chrono::system_clock::now().time_since_epoch().count() / 1000) + ++counter;
        return Value::character(fmt::format("{:08d}", v % 100000000));
      }
      if (*n == 2000) {
        // SYS(2000, skeleton [, 1]): the first file matching, or the next.
        auto skeleton = text(1);
        if (!skeleton) return skeleton.status();
        bool next = args.size() > 2;
        if (!next) {
          fs::path p(pathOf(*skeleton));
          std::string pattern = upperAscii(p.filename().string());
          if (pattern == "*.*") pattern = "*";
          m_sys2000.clear();
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(p.parent_path(), ec))
            if (entry.is_regular_file(ec) && likePattern(pattern, upperAscii(entry.path().filename().string())))
              m_sys2000.push_back(upperAscii(entry.path().filename().string()));
          std::sort(m_sys2000.begin(), m_sys2000.end());
          m_sys2000At = 0;
        }
        if (m_sys2000At >= m_sys2000.size()) return Value::character("");
        return Value::character(m_sys2000[m_sys2000At++]);
      }
      if (*n != 2015) return Status::error(ErrorCode::Unsupported, fmt::format("SYS({}) is not supported.", *n),
                                            kErrNotSupported);
      // A name unique in the session: "_" and nine characters from the
      // clock and a counter.
      static std::uint64_t counter = 0;
      std::uint64_t v = static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count()) *
                            16 +
                        (counter++ & 15);
      static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      std::string out(9, '0');
      for (int i = 8; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[v % 36];
        v /= 36;
      }
      return Value::character("_" + out);
    }
    default: return sqlFunction(id, args);
  }
}

// The answer of a host that shows no dialog: it returns at once with the value of the button that
// would be the default.
int LangHost::messageBox(const std::string&, const std::string&, int flags) {
  // The default button of the buttons asked for.
  static const int kFirst[] = {1, 1, 3, 6, 6, 4};
  // The low four bits choose the row of buttons, and bits 8 and 9 choose which of them is the
  // default. For flags of 260, `buttons` is 4 and `second` is 1, so the answer is kSecond[4],
  // which is 7.
  int buttons = flags & 15;
  int second = (flags & 0x300) >> 8;
  static const int kSecond[] = {2, 2, 4, 7, 7, 2};
  static const int kThird[] = {1, 1, 5, 2, 7, 2};
  // The tables have six entries, so this test must come before they are indexed.
  if (buttons > 5) return 1;
  return second == 0 ? kFirst[buttons] : second == 1 ? kSecond[buttons] : kThird[buttons];
}

}  // namespace tabula::lang
