#include "script/sql_exec_command.h"

#include <cstdio>
#include <sstream>

#include "browse/interruptible_fetch.h"
#include "script/export_to_file_sql.h"
#include "script/sql_exec_browse.h"
#include "script/sql_history.h"
#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/odbc/cursor_sink.h"
#include "tabula/odbc/handles.h"
#include "tabula/os/os.h"
#include "tabula/table/codepage.h"

namespace script {

using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageIcon;
using tabula::Status;

namespace {

constexpr const char* kExecCaption = "Execute SQL Command";

// Lowers A to Z only and leaves other bytes alone, so UTF-8 sequences come through intact and the
// locale plays no part.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Walks the text one sequence at a time, taking the length from the lead byte. A text ending in
// the single byte 0xE9, an accented e in code page 1252, announces three bytes, runs past the end
// and is refused. An empty text is valid.
bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // Length 0 marks a byte that cannot start a sequence. The size test must come before the loop
    // below, which reads the following bytes unchecked.
    if (!len || i + static_cast<std::size_t>(len) > s.size()) return false;
    // 0xC0 and 0xC1 could only start an overlong form of an ASCII character.
    if (len == 2 && b < 0xC2) return false;
    // Each following byte must have the bit pattern 10xxxxxx.
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

}  // namespace

// ---- statement text ------------------------------------------------------------

std::string flattenStatement(const std::string& text) {
  // One pass with a single piece of state, the open quote character. "a -- x", a line break and
  // "b" become "a", two blanks and "b": the skip stops on the last character of the comment, so
  // the loop meets the line break next and turns it into a blank. Without that blank, words on
  // both sides of the break would run together.
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes everything is copied, line breaks and "--" included, since it is data. A
    // doubled quote such as 'it''s' closes and reopens at once, which gives the same output.
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      out += c;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      // A comment to the end of its line: dropped, its line break a blank.
      while (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
    } else if (c == '\r' || c == '\n' || c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return shell::alltrim(out);
}

int transactionEnd(const std::string& statement) {
  // "Commit Work ;" is lowered, loses its trailing semicolon and blank, and splits into "commit"
  // and "work", giving 1. "rollback to sp1" has three words and gives 0, so it is sent as an
  // ordinary statement.
  std::string s = lower(shell::alltrim(statement));
  while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
  std::istringstream words(s);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  if (w.empty() || w.size() > 2) return 0;
  if (w.size() == 2 && w[1] != "work" && w[1] != "transaction") return 0;
  if (w[0] == "commit") return 1;
  if (w[0] == "rollback") return 2;
  return 0;
}

// Plain ASCII is valid UTF-8 and returns unchanged. If the code page is unavailable or the
// decoding fails, the bytes are returned as they came.
std::string sqlFileText(const std::string& bytes) {
  if (validUtf8(bytes)) return bytes;
  auto cp = tabula::table::CodePage::get(1252);
  std::string out;
  if (cp && (*cp)->decode(bytes, out)) return out;
  return bytes;
}

// ---- the window ------------------------------------------------------------------

SqlExecCommand::SqlExecCommand(bool menuVariant, tabula::table::WorkAreaSet& areas,
                               tabula::odbc::Connection* connection)
    : FormModel("frmSQLexecCommand", menuVariant), m_areas(areas), m_connection(connection) {
  // Any stored value but 2 shows as 1, so the option never holds a value outside its two choices.
  opgtransactions = shell::globals().gsqltransproc == 2 ? 2 : 1;
  cmdlastsqlEnabled = !shell::globals().glastsqlcommand.empty();
}

shell::MenuBarItems SqlExecCommand::actionsPopup() {
  shell::MenuBarItems items;
  auto bar = [&](const char* name, const char* prompt, bool enabled, std::function<void()> fn) {
    if (!enabled) return;
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(fn);
    items.push_back(std::move(m));
  };
  bar("execute", "Execute", true, [this] { cmdexecute(); });
  bar("browse", "Browse", cmdbrowseEnabled, [this] { cmdbrowse(); });
  bar("copyto", "Copy To", cmdcopytoEnabled, [this] { cmdcopyto(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("loadsql", "Load SQL", true, [this] { cmdloadsql(); });
  bar("savesql", "Save SQL", true, [this] { cmdsavesql(); });
  bar("lastsql", "Last SQL", cmdlastsqlEnabled, [this] { cmdlastsql(); });
  bar("clear", "Clear", true, [this] { cmdclear(); });
  bar("history", "History...", true, [this] { cmdhistory(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("exit", "Exit", true, [this] { cmdcancel(); });
  return items;
}

shell::MenuBarItems SqlExecCommand::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = actionsPopup();
  shell::MenuItem execute;
  execute.name = "execute";
  execute.prompt = "Execute";
  execute.action = [this] { cmdexecute(); };
  return {actions, execute};
}

bool SqlExecCommand::resultExists() { return m_areas.table(kSqlResultAlias) != nullptr; }

void SqlExecCommand::discardResult() {
  if (resultExists()) (void)m_areas.close(kSqlResultAlias);
}

// Pads the number to at least four digits: 42 shows as 0042, 12345 as it is.
void SqlExecCommand::showSqlError(int number, const std::string& message) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04d", number);
  shell::messageBox(kExecCaption, std::string("SQL command error ") + digits + ".\r\r" + shell::alltrim(message),
                    MessageIcon::Stop);
}

// A status without a number of its own borrows the native number of the connection's last error.
// The status's message still wins when it has one.
void SqlExecCommand::showSqlError(const Status& status) {
  int number = status.number();
  std::string message = status.message();
  if (m_connection && !m_connection->lastError().empty() && number == 0) {
    number = m_connection->lastError().native;
    if (message.empty()) message = m_connection->lastError().message;
  }
  showSqlError(number, message);
}

void SqlExecCommand::askToBrowse(std::uint64_t rows) {
  if (shell::messageBox(kExecCaption,
                        "Do you want to browse the resulting record set ? (" + shell::groupedCount(rows) + " rows)",
                        MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes)
    browsesqlexec(m_areas, kSqlResultAlias, kSqlResultAlias);
}

// Only a repeat of the newest entry is skipped: running A, A, B, A leaves A, B, A. The position is
// then set one past the end, so that historyPrevious starts at the newest statement.
void SqlExecCommand::remember() {
  auto& g = shell::globals();
  g.glastsqlcommand = g.gusersqlcommand;
  cmdlastsqlEnabled = true;
  if (m_history.empty() || m_history.back() != g.gusersqlcommand) m_history.push_back(g.gusersqlcommand);
  m_historyPos = m_history.size();
}

void SqlExecCommand::cmdexecute() {
  QM_TRACE_AS("cmdexecute.click");
  execute(edtsqlcommand);
}

void SqlExecCommand::cmdexecuteatcaret(std::size_t caret) {
  QM_TRACE_AS("cmdexecute.click");
  TextRange r = statementAt(edtsqlcommand, caret);
  execute(edtsqlcommand.substr(r.begin, r.end - r.begin));
}

void SqlExecCommand::keepInHistory(std::int64_t rows) {
  auto& g = shell::globals();
  SqlHistoryEntry e;
  e.connection = g.gsqldatasource;
  e.executed = tabula::now();
  e.rows = rows;
  e.statement = shell::alltrim(g.gusersqlcommand);
  // A history that cannot be written costs the person nothing of the run.
  (void)SqlHistory::ofProgram().add(std::move(e), g.gsqlhistorykeep);
}

void SqlExecCommand::cmdhistory() {
  QM_TRACE_AS("cmdhistory.click");
  if (auto chosen = choosefromsqlhistory()) {
    edtsqlcommand = *chosen;
    changed();
  }
}

std::vector<std::string> SqlExecCommand::completions(const std::string& text, std::size_t caret) {
  if (!m_catalogue && m_connection) m_catalogue = std::make_unique<CatalogueCache>(CatalogueCache::sourceOf(*m_connection));
  return completionsAt(text, caret, m_catalogue.get());
}

void SqlExecCommand::refreshCatalogue() {
  if (m_catalogue) m_catalogue->refresh();
}

void SqlExecCommand::execute(const std::string& text) {
  auto& g = shell::globals();
  cmdbrowseEnabled = cmdcopytoEnabled = false;
  discardResult();
  g.gusersqlcommand = shell::alltrim(text) + " ";
  g.gobjtsqlcommand = flattenStatement(g.gusersqlcommand);
  if (g.gobjtsqlcommand.empty()) {
    shell::messageBox(kExecCaption, "There is no SQL command to be executed.", MessageIcon::Stop);
    changed();
    return;
  }
  if (!m_connection) {
    showSqlError(0, "The connection is no longer open.");
    return;
  }
  // Every statement sent is kept with what it gave (-1: it failed).
  m_lastRows = -1;
  struct KeepInHistory {
    SqlExecCommand& f;
    ~KeepInHistory() { f.keepInHistory(f.m_lastRows); }
  } keep{*this};
  const auto blank = g.gobjtsqlcommand.find(' ');
  const std::string firstWord = blank == std::string::npos ? std::string() : lower(g.gobjtsqlcommand.substr(0, blank));
  busy = true;
  changed();
  struct NotBusy {
    SqlExecCommand& f;
    ~NotBusy() {
      f.busy = false;
      f.changed();
    }
  } notBusy{*this};
  (void)m_connection->setProperty("Asynchronous", 0);
  (void)m_connection->setProperty("QueryTimeOut", 300);

  // In manual mode a typed COMMIT or ROLLBACK ends the transaction through
  // the connection, which keeps the driver's own state right.
  if (g.gsqltransproc == 2) {
    if (int end = transactionEnd(g.gobjtsqlcommand)) {
      g.gsqlhasupdatecmds = true;
      Status s = end == 1 ? m_connection->commit() : m_connection->rollback();
      remember();
      if (!s) {
        showSqlError(s);
        return;
      }
      m_lastRows = 0;
      shell::messageBox(kExecCaption, "SQL Command executed.", MessageIcon::Information);
      return;
    }
  }

  auto prepared = m_connection->prepare(g.gobjtsqlcommand);
  if (!prepared) {
    showSqlError(prepared.status());
    return;
  }
  if (firstWord == "select") {
    execselectsql(**prepared);
    return;
  }
  g.gsqlhasupdatecmds = true;
  shell::sendmessage("Executing SQL command, please wait...");
  tabula::odbc::CursorSink sink;
  Status started = (*prepared)->start(sink);
  tabula::Result<tabula::odbc::ExecOutcome> outcome =
      started ? (*prepared)->wait() : tabula::Result<tabula::odbc::ExecOutcome>(started);
  shell::clearmessage();
  remember();
  if (!outcome) {
    showSqlError(outcome.status());
    return;
  }
  auto cursor = sink.takeCursor();
  m_lastRows = outcome->hasResultSet && cursor ? static_cast<std::int64_t>(cursor->recordCount())
                                               : std::max<long long>(outcome->rowsAffected, 0);
  if (!outcome->hasResultSet || !cursor) {
    shell::messageBox(kExecCaption, "SQL Command executed.", MessageIcon::Information);
    return;
  }
  const std::uint64_t rows = cursor->recordCount();
  (void)m_areas.adopt(std::move(cursor), kSqlResultAlias);
  if (rows > 0) {
    askToBrowse(rows);
    cmdbrowseEnabled = cmdcopytoEnabled = true;
  }
}

void SqlExecCommand::execselectsql(tabula::odbc::Query& query) {
  QM_TRACE();
  shell::clearmessage();
  tabula::odbc::CursorSink sink;
  browse::FetchOptions options;
  options.caption = kExecCaption;
  browse::FetchOutcome fetched = browse::interruptibleFetch(*m_connection, query, sink, options);
  const bool interrupted = fetched.interrupted;
  const auto& outcome = fetched.outcome;
  shell::clearmessage();
  remember();
  auto cursor = sink.takeCursor();
  // A fetch stopped by anything but the user's Esc is an error, shown
  // before any rows that came.
  if (!interrupted) {
    if (!outcome) {
      showSqlError(outcome.status());
    } else if (outcome->timedOut || outcome->cancelled) {
      showSqlError(m_connection->lastError().native,
                   m_connection->lastError().empty() ? "The statement was stopped before all rows were fetched."
                                                     : m_connection->lastError().message);
    }
  }
  const std::uint64_t rows = cursor ? cursor->recordCount() : 0;
  if (outcome && !outcome->cancelled && !outcome->timedOut) m_lastRows = static_cast<std::int64_t>(rows);
  if (!cursor || (rows == 0 && (interrupted || !outcome || outcome->cancelled || outcome->timedOut))) {
    shell::messageBox(kExecCaption, "No records found. Please check your Select command.", MessageIcon::Information);
    return;
  }
  (void)m_areas.adopt(std::move(cursor), kSqlResultAlias);
  cmdbrowseEnabled = cmdcopytoEnabled = true;
  if (rows > 0) askToBrowse(rows);
}

void SqlExecCommand::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  // Looked up by alias on each call, as the cursor lives in the work areas and not in this form.
  if (!resultExists()) return;
  browsesqlexec(m_areas, kSqlResultAlias, kSqlResultAlias);
  changed();
}

void SqlExecCommand::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  if (!resultExists()) return;
  exporttofilesql(m_areas, kSqlResultAlias, shell::globals().gprogramdir + "SQL_Result_Set.xls",
                  "Copy SQL Result Set to a File");
  changed();
}

// The edit box is replaced only after the file has been read, so a cancelled picker or an
// unreadable file leaves the typed text as it was.
void SqlExecCommand::cmdloadsql() {
  QM_TRACE_AS("cmdloadsql.click");
  auto& g = shell::globals();
  shell::OpenFileSpec picker;
  picker.filter = "Script (*.sql)";
  picker.extensions = "sql";
  picker.buttonText = "OK";
  picker.title = "Load Script";
  auto chosen = shell::pickOpenFileInLastUsedDir(picker);
  if (!chosen) return;
  const auto bytes = tabula::os::readWholeFile(*chosen);
  if (!bytes) {
    shell::messageBox(ccaption, "File " + *chosen + " could not be read.", MessageIcon::Stop);
    return;
  }
  g.gusersqlcommand = sqlFileText(*bytes);
  edtsqlcommand = g.gusersqlcommand;
  shell::rememberDirectoryOf(*chosen);
  changed();
}

void SqlExecCommand::cmdsavesql() {
  QM_TRACE_AS("cmdsavesql.click");
  auto& g = shell::globals();
  // The file gets the trimmed text with its line breaks and comments, not the flattened form that
  // is sent.
  g.gusersqlcommand = shell::alltrim(edtsqlcommand);
  if (g.gusersqlcommand.empty()) {
    shell::messageBox(ccaption, "There is no SQL command to be saved.", MessageIcon::Stop);
    return;
  }
  shell::SaveFileSpec picker;
  picker.prompt = "Name";
  picker.defaultName = cfilename;
  picker.extension = "sql";
  auto chosen = shell::pickSaveFileInLastUsedDir(picker);
  if (!chosen) return;
  shell::rememberDirectoryOf(*chosen);
  // Set before the write, so after a failed save the next attempt still suggests this name.
  cfilename = shell::properPath(*chosen);
  // Written whole or not at all: a failed save leaves the old file as it was.
  if (!tabula::os::writeFileAtomically(*chosen, g.gusersqlcommand))
    shell::messageBox(ccaption, "File " + *chosen + " could not be written.", MessageIcon::Stop);
}

void SqlExecCommand::cmdlastsql() {
  QM_TRACE_AS("cmdlastsql.click");
  edtsqlcommand = shell::globals().glastsqlcommand;
  changed();
}

// The history and the last statement are kept, so cleared text that was executed can be brought
// back.
void SqlExecCommand::cmdclear() {
  QM_TRACE_AS("cmdclear.click");
  shell::globals().gusersqlcommand.clear();
  edtsqlcommand.clear();
  changed();
}

// With three statements the position starts at 3 and goes 2, 1, 0, then stays on the oldest. The
// position never exceeds the history's size, so after the step down it is a valid index.
void SqlExecCommand::historyPrevious() {
  if (m_history.empty()) return;
  if (m_historyPos > 0) --m_historyPos;
  edtsqlcommand = m_history[m_historyPos];
  changed();
}

// Stepping past the newest statement empties the edit box and parks the position at the end, where
// historyPrevious finds the newest again.
void SqlExecCommand::historyNext() {
  if (m_history.empty()) return;
  if (m_historyPos + 1 < m_history.size()) {
    ++m_historyPos;
    edtsqlcommand = m_history[m_historyPos];
  } else {
    m_historyPos = m_history.size();
    edtsqlcommand.clear();
  }
  changed();
}

// Asks only when there are rows to lose; any answer but Yes keeps the window and its result. The
// result is closed before the base class ends the form.
void SqlExecCommand::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  if (auto* t = m_areas.table(kSqlResultAlias); t && t->recordCount() > 0) {
    if (shell::messageBox(ccaption,
                          "You have a result set with " + shell::groupedCount(t->recordCount()) +
                              " rows. Discard it ?",
                          MessageIcon::Question, MessageButtons::YesNo, 2) != MessageAnswer::Yes)
      return;
  }
  discardResult();
  FormModel::cmdcancel();
}

// The connection is switched first, and the option and the global follow only if that succeeds, so
// the window and cmdexecute do not assume a mode that the connection refused. Without a connection
// the choice is just recorded.
void SqlExecCommand::opgtransactionsChange(int option) {
  QM_TRACE_AS("opgtransactions.interactivechange");
  if (option != 1 && option != 2) return;
  auto& g = shell::globals();
  const int previous = opgtransactions;
  if (m_connection) {
    if (Status s = m_connection->setProperty("Transactions", option); !s) {
      opgtransactions = previous;
      shell::messageBox("Transaction Processing", "SQL command error " + [&] {
        char d[32];
        std::snprintf(d, sizeof d, "%04d", s.number());
        return std::string(d);
      }() + ".\r\r" + shell::alltrim(s.message()), MessageIcon::Stop);
      // The form may already show the new choice; this makes it follow the restored value.
      changed();
      return;
    }
  }
  opgtransactions = option;
  g.gsqltransproc = option;
  shell::messageBox("Transaction Processing",
                    std::string("From now on transactions will be processed ") +
                        (option == 1 ? "AUTOMATICALLY" : "MANUALLY") + ".",
                    MessageIcon::Information);
  changed();
}

void sqlexeccommand(tabula::table::WorkAreaSet& areas) {
  QM_TRACE();
  auto& g = shell::globals();
  shell::TemporarySwitch safety(&tabula::Environment::safety, false);
  if (areas.table(kSqlResultAlias)) (void)areas.close(kSqlResultAlias);
  SqlExecCommand form(g.gformshavemenus, areas, tabula::odbc::connectionOf(g.gsqlhandle));
  form.ccaption = " Execute SQL Commands [" + g.gsqldatasource + "]";
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
  if (areas.table(kSqlResultAlias)) (void)areas.close(kSqlResultAlias);
}

}  // namespace script
