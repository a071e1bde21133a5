/*
 * Runs a prepared script row by row: interpreter() resets the run state, walks the command rows
 * and passes each to execute(), which picks a handler by the command text. Handlers share the
 * selected connection (nodbcconnhandle with codbcconnalias), the sorted list of open connections
 * and m_result, which @SQLEXEC and @SQLTABLES fill and @BROWSE, @REPORT and @COPYTO read. Failures
 * end up in writerunmessage(), which records them and, with @ONERROR in force, may set
 * bscriptcanceled. That flag does not unwind anything: the loop looks at it before the next row,
 * so a handler must return by itself after reporting.
 */
#include "script/script_interpreter.h"

#include "shell/shared_routines.h"

#include <algorithm>
#include <filesystem>

#include "script/script_compiler.h"
#include "shell/desktop.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/odbc/identifier_text.h"
#include "tabula/os/os.h"

namespace script {

namespace {

using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageIcon;
using tabula::Status;

constexpr char kCR = '\r';
constexpr const char* kRunCaption = "SQL Script Execution";
// One fixed length for all passwords, so a masked text does not show how long the real one was.
constexpr const char* kMask = "********";

std::string num(long long n) { return std::to_string(n); }

// A driver's text without surrounding blanks and line breaks.
std::string layerText(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  // Text made up of blanks alone has no first character to keep, and npos must not reach substr().
  if (begin == std::string::npos) return std::string();
  const auto end = text.find_last_not_of(" \t\r\n");
  // Both ends are inclusive: "  abc\r\n" gives begin 2 and end 4, so 3 characters are kept.
  return text.substr(begin, end - begin + 1);
}

// The closing carriage return is what parts the entries, since writerunmessage() appends them to
// cerrorstring without a separator.
std::string runEntry(int line, const std::string& message) {
  return "Execution error in line " + num(line) + ": " + message + kCR;
}

// Builds the key under which connections are stored and looked up, so " abc " and "ABC" name the
// same connection. A short alias is filled with blanks up to kWidthAlias; a longer one is not cut.
// Comparing an unpadded alias with a stored one would miss.
std::string padAlias(const std::string& alias) {
  std::string a = upperAscii(trimBlanks(alias));
  if (a.size() < kWidthAlias) a.append(kWidthAlias - a.size(), ' ');
  return a;
}

// The error_code overload turns a file system failure into false instead of an exception. A
// directory also counts as not existing.
bool fileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

void status(const std::string& text) { shell::Desktop::current().sendMessage(text); }
void clearStatus() { shell::Desktop::current().clearMessage(); }

// Property keyword to the display name the connection layer takes.
std::string propertyName(const std::string& keyword) {
  // The comparison is exact, so a keyword has to arrive in lower case to be translated.
  static const std::pair<const char*, const char*> kNames[] = {
      {"connecttimeout", "ConnectTimeOut"}, {"idletimeout", "IdleTimeOut"},
      {"packetsize", "PacketSize"},         {"querytimeout", "QueryTimeOut"},
      {"waittime", "WaitTime"},             {"transactions", "Transactions"},
      {"disconnectrollback", "DisconnectRollBack"},
  };
  for (const auto& [k, n] : kNames) {
    if (keyword == k) return n;
  }
  // An unlisted keyword passes through unchanged and is left to the connection layer to judge.
  return keyword;
}

}  // namespace

// Zero gives an empty text, so a caller that wants "0" must write it itself, as doSleep() does.
// The sign is taken off for the unsigned helper and put back: -12 goes in as 12 and returns as
// "-12".
std::string groupedCount(long long n) {
  if (n == 0) return "";
  const bool negative = n < 0;
  const std::string out = shell::groupedCount(static_cast<std::uint64_t>(negative ? -n : n));
  return negative ? "-" + out : out;
}

// ---------------------------------------------------------------------------

Interpreter::Interpreter(ScriptRun& run, ScriptConnections& connections, ScriptFrontEnd& frontEnd)
    : m_run(run), m_db(connections), m_frontEnd(frontEnd) {
  // Every password the script holds, to keep them out of every text shown.
  for (const ExecCommand& row : run.CurExecCommands) {
    if (row.execcommand != "@OPEN") continue;
    // An empty password must stay out of the list: find() matches an empty text everywhere, and
    // scrub() would insert masks without end.
    if (!row.execopenpwd.empty()) m_secrets.push_back(row.execopenpwd);
    for (const char* key : {"PWD", "PASSWORD"}) {
      if (auto v = tabula::odbc::connectionStringValue(row.execopenconstr, key); v && !v->empty()) {
        m_secrets.push_back(*v);
      }
    }
  }
  // Longer secrets first, so that one holding another is masked whole.
  std::sort(m_secrets.begin(), m_secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// After a completed run the list is empty and nothing happens here. Otherwise closing uses the
// connection layer and may report errors, so the objects given to the constructor must outlive the
// interpreter.
Interpreter::~Interpreter() {
  // A run abandoned by an exception still closes what it opened.
  if (!m_connections.empty()) closeconnectionall(m_currentLine);
}

// What the connection layer said, trimmed, with the script's passwords
// masked: drivers may echo the connection string they were given.
std::string Interpreter::driverText(const Status& failure) const {
  return scrub(layerText(failure.message()));
}

std::string Interpreter::scrub(std::string text) const {
  // This step needs no list of secrets. m_secrets holds what the script itself spelled out, so a
  // password typed into a connection prompt is not in it.
  text = tabula::odbc::maskPassword(text);
  // The sorted order matters here: with "abc" and "abcd" both secret, masking "abc" first would
  // turn "abcd" into the mask followed by a readable "d".
  for (const std::string& secret : m_secrets) {
    // The search goes on behind the mask just written. Starting again at its first character would
    // loop forever on a secret such as "**", which the mask itself contains.
    for (auto pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + std::char_traits<char>::length(kMask))) {
      text.replace(pos, secret.size(), kMask);
    }
  }
  return text;
}

// The common end of failure reports. It records the entry first and then reacts as @ONERROR asked:
// ENDRUN cancels the script, other settings let the user choose. With no @ONERROR in force the run
// simply goes on with the next row.
void Interpreter::writerunmessage(const std::string& pmessage) {
  const std::string& entry = pmessage;
  m_run.cerrorstring += entry;
  m_run.bscriptonerror = true;
  berrorincommand = true;
  clasterrormessage = entry;
  if (!bonerrorflagged) return;
  // doOnError() stores this path after checking that the file is there, so it is not checked
  // again.
  if (!conerrorcall.empty()) m_frontEnd.playSound(conerrorcall);
  if (conerroropt == "ENDRUN") {
    std::string text = clasterrormessage + kCR;
    if (!conerrormessage.empty()) text += conerrormessage + kCR + kCR;
    text += "\t* * *   Script Cancelled   * * *";
    shell::messageBox("Error Event Trapped", text, MessageIcon::Stop, MessageButtons::Ok);
    bscriptcanceled = true;
  } else {
    const MessageAnswer answer =
        shell::messageBox("Error Event Trapped", clasterrormessage + kCR + conerrormessage,
                          MessageIcon::Stop, MessageButtons::OkCancel);
    if (answer == MessageAnswer::Cancel) {
      shell::messageBox("Script Canceled", "Script discontinued due to user intervention.",
                        MessageIcon::Information);
      bscriptcanceled = true;
    }
  }
  berrorincommand = false;
}

void Interpreter::connectionError(int line, const std::string& command, const Status& failure) {
  writerunmessage("Execution error in line " + num(line) + ": SQL error (" + num(failure.number()) +
                  ") executing " + command + " Command." + kCR + driverText(failure) +
                  kCR);
}

// An empty name means no sound was asked for and counts as success. A missing file is reported and
// gives false, upon which the callers leave their whole command undone, not just the sound. The
// entry quotes m_currentLine, which the run loop must have set before.
bool Interpreter::wakeUp(const std::string& file, const std::string& commandName) {
  if (file.empty()) return true;
  if (!fileExists(file)) {
    writerunmessage(runEntry(m_currentLine, "Executing " + commandName +
                                                ": <Wake Up Call File> (" + file + ") not found."));
    return false;
  }
  m_frontEnd.playSound(file);
  return true;
}

// The value -1 marks that no connection is selected, which cannot clash with a handle because
// those are positive. Other connections may still be open in that state; @SELECT makes one of them
// current again.
bool Interpreter::needsConnection(const std::string& commandName) {
  if (nodbcconnhandle != -1) return true;
  writerunmessage(
      runEntry(m_currentLine, "Executing " + commandName + ": There is no valid connection open."));
  return false;
}

// ---- the connection list --------------------------------------------------

void Interpreter::insertconnection(int pconnhandle, const std::string& pconnalias) {
  // The list stays sorted by padded alias, which lower_bound relies on and which also sets the
  // order of closing at the end. Duplicates are not refused here: doOpen() must ask
  // connectionexists() first.
  ActiveConnection c{pconnhandle, padAlias(pconnalias)};
  const auto at = std::lower_bound(
      m_connections.begin(), m_connections.end(), c,
      [](const ActiveConnection& a, const ActiveConnection& b) { return a.odbcconnalias < b.odbcconnalias; });
  m_connections.insert(at, std::move(c));
}

bool Interpreter::connectionexists(const std::string& pconnalias) const {
  const std::string key = padAlias(pconnalias);
  return std::any_of(m_connections.begin(), m_connections.end(),
                     [&](const ActiveConnection& c) { return c.odbcconnalias == key; });
}

void Interpreter::closeError(int line, const std::string& paddedAlias, const Status& failure) {
  writerunmessage("Execution error in line " + num(line) + ": SQL error (" + num(failure.number()) +
                  ") executing @CLOSE Command (alias " + paddedAlias + ")." + kCR +
                  driverText(failure) + kCR);
}

// Returns -1 for an unknown alias, 0 when the disconnect failed and was reported, and 1 on
// success. In the last two cases the entry has left the list. Resetting the selected connection is
// the caller's part.
int Interpreter::closeconnection(const std::string& pconnalias, int line) {
  const std::string key = padAlias(pconnalias);
  const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [&](const ActiveConnection& c) { return c.odbcconnalias == key; });
  if (it == m_connections.end()) return -1;
  // A copy, because erase() invalidates the iterator while handle and alias are still needed. The
  // entry goes before the disconnect since the handle is dead afterwards even on failure, and a
  // second attempt must not find it.
  const ActiveConnection gone = *it;
  m_connections.erase(it);
  const Status s = m_db.disconnect(gone.odbcconnhandle);
  if (!s) {
    closeError(line, gone.odbcconnalias, s);
    return 0;
  }
  discardResult();
  return 1;
}

void Interpreter::closeconnectionall(int line) {
  // Each entry is removed before its disconnect, so a failure is reported without stopping the
  // loop or making it try the same connection again.
  while (!m_connections.empty()) {
    const ActiveConnection gone = m_connections.front();
    m_connections.erase(m_connections.begin());
    const Status s = m_db.disconnect(gone.odbcconnhandle);
    if (!s) closeError(line, gone.odbcconnalias, s);
  }
  discardResult();
}

void Interpreter::sqlsetpropdefaultvalues(int handle, int line) {
  static const std::pair<const char*, long long> kDefaults[] = {
      {"ConnectTimeOut", 15}, {"IdleTimeOut", 0},  {"PacketSize", 4096},
      {"QueryTimeOut", 0},    {"WaitTime", 100},   {"Transactions", 1},
      {"DisconnectRollBack", 1},
  };
  // Settings are applied in table order and the first failure ends the work with a single entry.
  // If PacketSize is refused, ConnectTimeOut and IdleTimeOut are already set and the four after it
  // are not sent. The connection itself stays open.
  for (const auto& [name, value] : kDefaults) {
    const Status s = m_db.setProperty(handle, name, value);
    if (!s) {
      writerunmessage(runEntry(
          line, "Error processing default @OPEN SQLSetProp() Settings: " + driverText(s)));
      return;
    }
  }
}

// ---- the run loop ---------------------------------------------------------

void Interpreter::interpreter() {
  // Error trapping and suspension start afresh, so nothing set by an earlier run on the same
  // object carries over. The password list is not touched, as the constructor built it from the
  // rows.
  bscriptcanceled = false;
  bscriptsuspended = false;
  berrorincommand = false;
  clasterrormessage.clear();
  bonerrorflagged = false;
  conerroropt.clear();
  conerrormessage.clear();
  conerrorcall.clear();

  // An empty script is told to the user and adds no entry to the run's error text.
  if (m_run.CurExecCommands.empty()) {
    shell::messageBox(kRunCaption, "Script " + m_run.cscriptname + " has nothing to be executed.",
                      MessageIcon::Stop);
    return;
  }
  nodbcconnhandle = -1;
  codbcconnalias.clear();
  m_connections.clear();
  (void)tabula::os::changeDirectory(m_run.cscriptdefaultdir);

  for (const ExecCommand& row : m_run.CurExecCommands) {
    // Cancellation takes effect here, whether it came from @ENDRUN, a trapped error or a sleep cut
    // short.
    if (bscriptcanceled) break;
    if (m_frontEnd.interrupted()) {
      bscriptcanceled = true;
      break;
    }
    // Set before any handler runs, because wakeUp() and needsConnection() quote it. After the loop
    // it still holds the last row reached, and errors from the final closing are reported under
    // that line.
    m_currentLine = row.execlineno;
    // These two come before the suspension test; behind it, a suspended script could not reach its
    // own @RESUMERUN.
    if (row.execcommand == "@SKIPRUN" || row.execcommand == "@RESUMERUN") {
      doSkipResume(row, row.execcommand == "@SKIPRUN");
      continue;
    }
    // Suspension passes over everything else, including @CLOSE, @ONERROR and @ENDRUN.
    if (bscriptsuspended) continue;
    execute(row);
  }

  // A normal end, a cancellation and an interruption all come through here. Error trapping is
  // still in force, so a failed disconnect can bring up the error dialog even now.
  closeconnectionall(m_currentLine);
  discardResult();
  m_connections.clear();
}

// A command text that matches nothing falls through without an entry. @SKIPRUN and @RESUMERUN are
// handled by the run loop and do not arrive here.
void Interpreter::execute(const ExecCommand& row) {
  const std::string& c = row.execcommand;
  if (c == "@OPEN") return doOpen(row);
  if (c == "@SELECT") return doSelect(row);
  if (c == "@CLOSE") return doClose(row);
  if (c == "@SQLSETPROP") return doSetProp(row);
  if (c == "@SQLEXEC") return doSqlExec(row);
  if (c == "@SQLCOMMIT") return doCommitRollback(row, true);
  if (c == "@SQLROLLBACK") return doCommitRollback(row, false);
  if (c == "@SQLTABLES") return doSqlTables(row);
  if (c == "@BROWSE") return doBrowse(row);
  if (c == "@REPORT") return doReport(row);
  if (c == "@COPYTO") return doCopy(row);
  if (c == "@DEFAULTDIR") return doDefaultDir(row);
  // The one test by prefix, which covers the whole @SET family that doSet() tells apart. A new
  // command whose text starts with "@SET" has to be tested above this line. @SQLSETPROP starts
  // differently and is not caught.
  if (c.rfind("@SET", 0) == 0) return doSet(row);
  if (c == "@ONERROR") return doOnError(row);
  if (c == "@MESSAGEBOX") return doMessageBox(row);
  if (c == "@SENDMESSAGE") return doSendMessage(row);
  if (c == "@CLEARMESSAGE") return doClearMessage(row);
  if (c == "@ENDRUN") return doEndRun(row);
  if (c == "@SLEEP") return doSleep(row);
  if (c == "@EXECUTE") return doExecute(row);
}

// ---- connections and SQL --------------------------------------------------

void Interpreter::doOpen(const ExecCommand& row) {
  const std::string& alias = row.execsqlaliasname;
  // Refused before any state changes, so the current selection and its result survive a duplicate
  // @OPEN.
  if (connectionexists(alias)) {
    writerunmessage(runEntry(row.execlineno,
                             "Executing @OPEN Command: Connection " + alias + " already active (open)."));
    return;
  }
  discardResult();
  // From here the former selection is given up. If the open fails, no connection is selected even
  // though others may be open, and SQL commands are refused until an @SELECT or a successful
  // @OPEN.
  nodbcconnhandle = -1;
  codbcconnalias.clear();

  // Only a starting value, since Result needs a state; both branches below replace it.
  tabula::Result<int> opened = Status::error(tabula::ErrorCode::Unsupported, "");
  if (row.execopenopt == "PROMPT" || row.execopenopt == "STR=") {
    status("Executing @OPEN at line " + num(row.execlineno));
    opened = m_db.connectString(row.execopenopt == "PROMPT" ? std::string() : row.execopenconstr);
  } else {
    const std::string uid = row.execopenuid;
    // A password without a user id is dropped rather than passed on alone.
    const std::string pwd = uid.empty() ? std::string() : row.execopenpwd;
    opened = m_db.connectDataSource(row.execopendsn, uid, pwd);
  }
  if (!opened) {
    connectionError(row.execlineno, "@OPEN", opened.status());
    clearStatus();
    return;
  }
  const int handle = opened.value();
  // The connection is in the list before anything else can fail, so that the
  // end of the run closes it whatever happens next.
  insertconnection(handle, alias);
  // The handle is passed along because the connection is not yet the selected one. A refused
  // default is recorded but does not undo the open: the connection still becomes current below.
  sqlsetpropdefaultvalues(handle, row.execlineno);
  clearStatus();
  nodbcconnhandle = handle;
  codbcconnalias = alias;
}

void Interpreter::doSelect(const ExecCommand& row) {
  // Comes before the comparison, so choosing the connection that is already selected discards the
  // result as well.
  discardResult();
  const std::string& alias = row.execsqlaliasname;
  if (alias == codbcconnalias) return;
  const std::string key = padAlias(alias);
  for (const ActiveConnection& c : m_connections) {
    if (c.odbcconnalias == key) {
      nodbcconnhandle = c.odbcconnhandle;
      codbcconnalias = alias;
      return;
    }
  }
  // The selection has not been touched at this point, so after a failed @SELECT later commands
  // still go to the former connection.
  writerunmessage(runEntry(row.execlineno, "Executing @SELECT Command: Connection " + alias +
                                               " is not an active connection."));
}

void Interpreter::doClose(const ExecCommand& row) {
  discardResult();
  const std::string& alias = row.execsqlaliasname;
  // ALL is a reserved word here: it closes the whole list, so it cannot name a single connection.
  if (alias == "ALL") {
    closeconnectionall(row.execlineno);
    nodbcconnhandle = -1;
    codbcconnalias.clear();
    return;
  }
  // Only -1 needs a message here. On 0 closeconnection() has already reported the failure, and
  // since the handle is gone anyway the selection below is cleared just as after a success.
  if (closeconnection(alias, row.execlineno) == -1) {
    writerunmessage(runEntry(row.execlineno, "Connection " + alias + " is not an active connection."));
    return;
  }
  // Closing some other connection leaves the current selection in place.
  if (alias == codbcconnalias) {
    nodbcconnhandle = -1;
    codbcconnalias.clear();
  }
}

void Interpreter::doSetProp(const ExecCommand& row) {
  if (!needsConnection("@SQLSETPROP")) return;
  const std::string name = propertyName(row.execsetpropsetting);
  const Status s = m_db.setProperty(nodbcconnhandle, name, row.execsetpropvalue);
  if (!s) {
    writerunmessage(runEntry(row.execlineno, "Executing @SQLSETPROP " + name + " " +
                                                 num(row.execsetpropvalue) + " - " +
                                                 driverText(s)));
  }
}

void Interpreter::doSqlExec(const ExecCommand& row) {
  if (!needsConnection("@SQLEXEC")) return;
  discardResult();
  status("Executing @SQLEXEC at line " + num(row.execlineno));
  // The set stays local until the statement has succeeded and proved to have columns. A failed
  // statement, or an UPDATE without a result set, therefore puts nothing into m_result.
  auto result = std::make_unique<ScriptResultSet>("CurSQLExecResult");
  const Status s = m_db.execute(nodbcconnhandle, row.execstring, *result);
  if (!s) {
    connectionError(row.execlineno, "@SQLEXEC", s);
  } else if (result->hasColumns()) {
    m_result = std::move(result);
  }
  clearStatus();
}

void Interpreter::doCommitRollback(const ExecCommand& row, bool commit) {
  const std::string name = commit ? "@SQLCOMMIT" : "@SQLROLLBACK";
  if (!needsConnection(name)) return;
  discardResult();
  const Status s = commit ? m_db.commit(nodbcconnhandle) : m_db.rollback(nodbcconnhandle);
  if (!s) connectionError(row.execlineno, name, s);
}

void Interpreter::doSqlTables(const ExecCommand& row) {
  if (!needsConnection("@SQLTABLES")) return;
  discardResult();
  const std::string base = "Executing @SQLTABLES at line " + num(row.execlineno);
  status(base);
  // The driver's own list is kept apart from the result, which gets a fixed layout of table name
  // and row count whatever columns the driver returns.
  ScriptResultSet tables("CurTempTables");
  const Status listed = m_db.tables(nodbcconnhandle, tables);
  if (!listed) {
    connectionError(row.execlineno, "@SQLTABLES", listed);
    clearStatus();
    return;
  }
  auto result = std::make_unique<ScriptResultSet>("CurSQLExecResult");
  {
    tabula::odbc::ResultColumn name;
    name.name = "table_name";
    name.fieldType = 'C';
    name.width = 128;
    name.size = 128;
    tabula::odbc::ResultColumn rows;
    rows.name = "table_rows";
    // Type and width have to agree with the number of width 6 and no decimals that is built for
    // each row below.
    rows.fieldType = 'N';
    rows.width = 6;
    rows.size = 6;
    (void)result->begin({name, rows});
  }
  int nameColumn = tables.columnIndex("table_name");
  if (nameColumn < 0) nameColumn = tables.columnIndex("tablename");
  const bool withRows = row.execstring == "ROWS";
  // The driver is asked for its quote character only when counting; otherwise no statement is
  // built and the value is not used.
  const char quote = withRows ? m_db.identifierQuote(nodbcconnhandle) : '"';
  const std::size_t count = tables.rowCount();
  long long lastShare = 0;
  bool ok = true;
  for (std::size_t i = 0; i < count && ok; ++i) {
    // Tested inside the loop, so a database without tables gives an empty result instead of an
    // error about the missing column.
    if (nameColumn < 0) {
      result.reset();
      writerunmessage(
          runEntry(row.execlineno, "Executing @SQLTABLES: Field identifying table name not recognized."));
      ok = false;
      break;
    }
    const tabula::Value v = tables.value(i, static_cast<std::size_t>(nameColumn));
    const std::string tableName =
        v.type() == tabula::ValueType::Character ? trimBlanks(v.text()) : std::string();
    double rowCount = 0;
    if (withRows) {
      // The share is a whole percentage and is shown only when it changes. With 400 tables the
      // first three give 0 and show nothing, the fourth gives 1; with 3 tables the steps are 33,
      // 66 and 100.
      const long long share = static_cast<long long>((i + 1) * 100 / count);
      if (share != lastShare) {
        status(base + ": " + num(share) + "%");
        lastShare = share;
      }
      ScriptResultSet counted("SQLcurCount");
      const Status s = m_db.execute(
          nodbcconnhandle,
          "Select Count(*) as Records From " +
              tabula::odbc::quotedIdentifierPart(tableName, std::string(1, quote), m_db.identifierFold(nodbcconnhandle)),
          counted);
      // One failed count gives up the whole list, including the names already gathered. The reset
      // keeps the partial result from being taken over after the loop.
      if (!s) {
        clearStatus();
        result.reset();
        connectionError(row.execlineno, "@SQLTABLES ROWS", s);
        shell::messageBox(kRunCaption,
                          std::string("Unexpected SqlExec () error. Row Count will not be executed. Sorry.") +
                              kCR + kCR + "SQL error (" + num(s.number()) +
                              ") issuing Select Count, procedure ShowTableList.cmdRowCount.Click." +
                              kCR + kCR + driverText(s),
                          MessageIcon::Stop);
        ok = false;
        break;
      }
      // The column may come back under another name. As the statement selects just one value, the
      // first column is then the count.
      int recordsColumn = counted.columnIndex("Records");
      if (recordsColumn < 0 && !counted.columns().empty()) recordsColumn = 0;
      if (recordsColumn >= 0 && counted.rowCount() > 0) {
        const tabula::Value r = counted.value(0, static_cast<std::size_t>(recordsColumn));
        // A count may arrive as text and is converted; a value of any other type leaves it at 0.
        if (r.type() == tabula::ValueType::Numeric) {
          rowCount = r.num();
        } else if (r.type() == tabula::ValueType::Character) {
          rowCount = static_cast<double>(scriptNumberValue(r.text()));
        }
      }
    }
    std::vector<tabula::Value> cells{tabula::Value::character(tableName),
                                     tabula::Value::number(rowCount, tabula::NumericKind::Integer, 6, 0)};
    (void)result->append(cells, 1);
  }
  // The finished list becomes the current result in one step, so @BROWSE and its like do not see a
  // half-filled one.
  if (ok && result) m_result = std::move(result);
  clearStatus();
}

// ---- output, settings and control -----------------------------------------

void Interpreter::doBrowse(const ExecCommand& row) {
  if (!needsConnection("@BROWSE")) return;
  if (!m_result) {
    writerunmessage(runEntry(row.execlineno, "No data available to Browse."));
    return;
  }
  const std::string count = groupedCount(static_cast<long long>(m_result->rowCount()));
  const std::string caption =
      row.execstring.empty()
          ? " Line " + num(row.execlineno) + " Connection " + codbcconnalias +
                " Result Set Browse (" + count + " records)"
          : row.execstring + " (" + count + " records)";
  // The run carries this caption while the browse is open; afterwards it gets the standard run
  // caption, not whatever it held before.
  m_run.ccaption = caption;
  m_frontEnd.browse(*m_result, caption);
  m_run.ccaption = kRunCaption;
}

void Interpreter::doReport(const ExecCommand& row) {
  if (!needsConnection("@Report")) return;
  if (!m_result) {
    writerunmessage(runEntry(row.execlineno, "No data available to Report."));
    return;
  }
  if (!fileExists(row.execreportname)) {
    writerunmessage(runEntry(row.execlineno,
                             "Executing @Report: Report file (" + row.execreportname + ") not found."));
    return;
  }
  // Preview and prompt are stored as texts: any content switches the option on, an empty text
  // leaves it off.
  const Status s = m_frontEnd.runReport(*m_result, row.execreportname, !row.execreportprev.empty(),
                                        !row.execreportprmt.empty());
  if (!s) writerunmessage(runEntry(row.execlineno, "Error trying to run report: " + s.message()));
}

void Interpreter::doCopy(const ExecCommand& row) {
  if (!needsConnection("@Copy To")) return;
  if (!m_result) {
    writerunmessage(runEntry(row.execlineno, "No data available to Copy."));
    return;
  }
  const bool prompt = row.execcopytype == "PROMPT";
  // A default Status counts as success. Declining the overwrite question leaves it as it is, so a
  // refusal is not reported as a copy error.
  Status s;
  if (prompt) {
    s = m_frontEnd.exportPrompt(*m_result, "Executing @COPY PROMPT at line " + num(row.execlineno));
  } else {
    status("Executing @COPY TO " + row.execcopytype + " at line " + num(row.execlineno));
    bool go = true;
    // This question belongs to the direct copy; the PROMPT branch goes to the front end without
    // it.
    if (tabula::Environment::current().safety && fileExists(row.execcopyfile)) {
      go = shell::messageBox(kRunCaption, row.execcopyfile + " already exists, overwrite it?",
                             MessageIcon::Question, MessageButtons::YesNo, 2) == MessageAnswer::Yes;
    }
    if (go) s = m_frontEnd.copyTo(*m_result, row.execcopytype, row.execcopyfile);
  }
  if (!s) {
    writerunmessage(runEntry(row.execlineno, "Error copying to file " + row.execcopyfile + " - " +
                                                 s.message()));
  }
  clearStatus();
}

void Interpreter::doDefaultDir(const ExecCommand& row) {
  (void)tabula::os::changeDirectory(m_run.cscriptdefaultdir);
  if (row.execdefadiropt == "PROMPT") {
    shell::DirectorySpec spec;
    spec.startDir = m_run.cscriptdefaultdir;
    spec.prompt = "Select Default Directory";
    spec.title = "@DefaultDir in line " + num(row.execlineno);
    auto chosen = shell::Desktop::current().pickDirectory(spec);
    // A cancelled choice keeps the default directory as it was and is not an error.
    if (!chosen) return;
    // Lower case is used only where the file system ignores it; elsewhere it could name a
    // different directory.
    std::string dir = tabula::os::fileSystemIgnoresCase() ? lowerAscii(*chosen) : *chosen;
    m_run.cscriptdefaultdir = dir;
    (void)tabula::os::changeDirectory(dir);
    return;
  }
  const std::string& dir = row.execdefadirdirect;
  if (!tabula::os::directoryExists(dir)) {
    writerunmessage(runEntry(row.execlineno, "Executing @DefaultDir: Directory " + dir + " not found."));
    return;
  }
  m_run.cscriptdefaultdir = dir;
  (void)tabula::os::changeDirectory(dir);
}

void Interpreter::doSet(const ExecCommand& row) {
  // The settings go into the current environment, and interpreter() does not put the former values
  // back when the run ends.
  tabula::Environment& env = tabula::Environment::current();
  const std::string& c = row.execcommand;
  if (c == "@SETDATE") {
    // An unknown name leaves the date format unchanged, whereas the ON settings below read any
    // other text as off.
    if (auto f = tabula::dateFormatFromName(row.execsetdate)) env.dateFormat = *f;
  } else if (c == "@SETHOURS") {
    env.hours = row.execsethours == "24" ? 24 : 12;
  } else if (c == "@SETCENTURY") {
    env.century = row.execsetcentury == "ON";
  } else if (c == "@SETSAFETY") {
    env.safety = row.execsetsafety == "ON";
  } else if (c == "@SETPOINT") {
    const bool dot = row.execsetpoint == "DOT";
    // Both characters change together so that they cannot coincide: DOT gives 1,234.5 and anything
    // else 1.234,5.
    env.point = dot ? '.' : ',';
    env.separator = dot ? ',' : '.';
  }
}

void Interpreter::doSleep(const ExecCommand& row) {
  if (!wakeUp(row.execsleepcall, "@Sleep")) return;
  const long long seconds = row.execsleepwait;
  m_frontEnd.sleepShow();
  // The upper bound is included so that the full count is shown too: a sleep of 2 shows 0, 1 and
  // 2, with a sleepWait(1000) after each.
  for (long long i = 0; i <= seconds; ++i) {
    // Closing the sleep window ends just the sleep, and the script goes on with its next row.
    if (m_frontEnd.sleepClosed()) break;
    const std::string done = i == 0 ? "0" : groupedCount(i);
    const std::string total = seconds == 0 ? "0" : groupedCount(seconds);
    m_frontEnd.sleepProgress("Script is sleeping... (" + done + " seconds of " + total + " elapsed)");
    if (m_frontEnd.sleepWait(1000) || m_frontEnd.interrupted()) {
      // A key or a click ends the whole run; the loop's end closes the connections.
      bscriptcanceled = true;
      break;
    }
  }
  // Both breaks lead here as well, so each sleepShow() gets its matching close.
  m_frontEnd.sleepClose();
}

void Interpreter::doMessageBox(const ExecCommand& row) {
  if (!wakeUp(row.execmboxcall, "@MessageBox")) return;
  shell::messageBox(" Line " + num(row.execlineno) + " Script Message", row.execmboxmsg,
                    MessageIcon::Information, MessageButtons::Ok);
}

void Interpreter::doSendMessage(const ExecCommand& row) {
  if (!wakeUp(row.execmboxcall, "@SendMessage")) return;
  status(row.execmboxmsg);
  tabula::Environment::current().messageLine = row.execmboxmsg;
}

void Interpreter::doClearMessage(const ExecCommand& row) {
  if (!wakeUp(row.execmboxcall, "@ClearMessage")) return;
  clearStatus();
  tabula::Environment::current().messageLine = " ";
}

void Interpreter::doEndRun(const ExecCommand& row) {
  if (!wakeUp(row.execendruncall, "@EndRun")) return;
  if (!row.execendrunmsg.empty()) {
    shell::messageBox(" Line " + num(row.execlineno) + " EndRun Message", row.execendrunmsg,
                      MessageIcon::Information, MessageButtons::Ok);
  }
  // Setting the flag is enough: the run loop stops before the next row and closes the connections.
  bscriptcanceled = true;
}

void Interpreter::doExecute(const ExecCommand& row) {
  // The program starts in the process's current directory, which @DEFAULTDIR may have moved. The
  // call returns nothing, so a failed start leaves no entry.
  m_frontEnd.execute(row.execexecuteprogram, row.execexecuteparmlist,
                     tabula::os::currentDirectory());
}

void Interpreter::doOnError(const ExecCommand& row) {
  // A row with all three parts empty switches trapping off, and the assignments below then clear
  // the stored texts.
  bonerrorflagged =
      !row.execonerroropt.empty() || !row.execonerrormsg.empty() || !row.execonerrorcall.empty();
  // Trapping is already on here, so a missing sound file is itself handled as a trapped error,
  // using the option, message and sound from before. The early return keeps those in force.
  if (!row.execonerrorcall.empty() && !fileExists(row.execonerrorcall)) {
    writerunmessage(runEntry(row.execlineno, "Executing @OnError: <Wake Up Call File> (" +
                                                 row.execonerrorcall + ") not found."));
    return;
  }
  conerroropt = row.execonerroropt;
  conerrormessage = row.execonerrormsg;
  conerrorcall = row.execonerrorcall;
}

void Interpreter::doSkipResume(const ExecCommand& row, bool skip) {
  if (!wakeUp(row.execskipcall, skip ? "@SkipRun" : "@ResumeRun")) return;
  // A plain flag without nesting: one @RESUMERUN ends any number of @SKIPRUN rows, and one without
  // a skip before it changes nothing.
  bscriptsuspended = skip;
}

}  // namespace script
