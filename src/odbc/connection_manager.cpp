/*
 * Opens, registers and closes ODBC connections, and runs the dialogs around them. The New
 * Connection dialog works on a ConnectionParameters owned by its caller: the boxes are read into
 * it, a connect routine stores the handle there, and the manager adds the result to its working
 * list. The manager's grid, buttons and menus read that list through CurConnectDS, so it is opened
 * before the form is shown and closed afterwards. Mind the return values: the connect routines and
 * opennewconnection give true on failure, closeconnection gives true on success. Passwords are
 * masked for display and put back before connecting.
 */
#include "odbc/connection_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "odbc/saved_connections.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/odbc/handles.h"

namespace odbc {

namespace {

// Besides being written into error texts, this is the value unmaskedconnectionstring looks for, so
// a password is restored only if maskPassword writes exactly the same text.
constexpr const char* kMask = "********";
constexpr const char* kNewConnectionCaption = " New Connection";
constexpr const char* kManagerCaption = "Connections Manager";

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One "key=value" part of a connection string, as written.
struct Part {
  // Empty when the part has no "=".
  std::string key;  // trimmed
  // Keeps blanks and braces but not the ";" that ended it, so parts can be joined again with ";"
  // without altering a value.
  std::string raw;
};

// Splits at ";" outside braced values ("}}" inside braces is a brace).
std::vector<Part> splitParts(const std::string& text) {
  std::vector<Part> parts;
  std::string raw;
  bool braced = false;
  // Set at the first "=" of a part; a later "=" belongs to the value. A "{" opens a braced value
  // only after that "=" with nothing but blanks between, so "DSN=a;PWD={x;y}" gives two parts,
  // while a brace in the middle of a value is an ordinary character.
  bool afterEquals = false;
  auto flush = [&] {
    Part p;
    p.raw = raw;
    auto eq = raw.find('=');
    if (eq != std::string::npos) p.key = shell::alltrim(raw.substr(0, eq));
    parts.push_back(std::move(p));
    raw.clear();
    afterEquals = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (braced) {
      raw += c;
      if (c == '}') {
        // Takes both characters of "}}" at once; otherwise the second one would end the value
        // early and a ";" after it would split the part.
        if (i + 1 < text.size() && text[i + 1] == '}') raw += text[++i];
        else braced = false;
      }
      continue;
    }
    if (c == ';') {
      flush();
      continue;
    }
    if (c == '=' && !afterEquals) afterEquals = true;
    else if (c == '{' && afterEquals && shell::alltrim(raw.substr(raw.find('=') + 1)).empty()) braced = true;
    raw += c;
  }
  // A ";" at the very end adds no empty part, though "a;;b" does give an empty one in the middle.
  // Callers that rebuild the string have to restore a final ";" themselves.
  if (!raw.empty()) flush();
  return parts;
}

bool isPasswordKey(const std::string& key) {
  const std::string k = upper(key);
  return k == "PWD" || k == "PASSWORD";
}

// Pads to four digits for the error texts: 26 becomes "0026".
std::string errorNumber(int number) { return fmt::format("{:04d}", number); }

// The three properties every registered connection gets right after connecting.
void setConnectionProperties(tabula::odbc::Connection& c) {
  (void)c.setProperty("Asynchronous", 0);
  (void)c.setProperty("QueryTimeOut", 300);
  (void)c.setProperty("Transactions", shell::globals().gsqltransproc);
}

// Registers an opened connection under a handle and fills the parameters.
void keepConnection(ConnectionParameters& p, std::unique_ptr<tabula::odbc::Connection> c) {
  // Has to come before the registration, which moves the pointer away. For the same reason callers
  // read connectString() before they call keepConnection. A property that cannot be set does not
  // stop the connection from being kept.
  setConnectionProperties(*c);
  p.handle = tabula::odbc::registerConnection(std::move(c));
}

void connectFailure(const std::string& text) {
  shell::messageBox(kNewConnectionCaption, text, shell::MessageIcon::Stop);
}

// The password value written in a connection string, when there is one.
std::string passwordIn(const std::string& connectString) {
  // PWD wins when both spellings are present; the result is empty when neither is.
  return tabula::odbc::connectionStringValue(connectString, "PWD")
      .value_or(tabula::odbc::connectionStringValue(connectString, "PASSWORD").value_or(""));
}

// Searches for "SQLITE" anywhere in the DRIVER value, in any case, so "{SQLite3 ODBC Driver}"
// matches. A string that names only a DSN has no DRIVER value and counts as another driver.
bool isSqliteDriver(const std::string& connectString) {
  const std::string driver = upper(tabula::odbc::connectionStringValue(connectString, "DRIVER").value_or(""));
  return driver.find("SQLITE") != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection strings

std::string dataSourceOf(const std::string& connectString) {
  for (const Part& p : splitParts(connectString)) {
    if (upper(p.key) != "DSN") continue;
    std::string v = shell::alltrim(p.raw.substr(p.raw.find('=') + 1));
    // Strips one pair of enclosing braces: "DSN={My Data}" gives "My Data". The first DSN part
    // decides, even when its value is empty.
    if (v.size() >= 2 && v.front() == '{' && v.back() == '}') v = v.substr(1, v.size() - 2);
    return shell::alltrim(v);
  }
  return {};
}

// Breaks the string after each ";" for display. Repeated semicolons collapse into one, so
// "DSN=a;;UID=b" becomes two lines, and a ";" inside a braced value breaks nothing. The result is
// for viewing, not for connecting.
std::string reformatconnectionstring(const std::string& connectString) {
  const std::string s = shell::alltrim(connectString);
  std::string out;
  bool braced = false;
  bool lastKeptSemicolon = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (braced) {
      out += c;
      if (c == '}') {
        if (i + 1 < s.size() && s[i + 1] == '}') out += s[++i];
        else braced = false;
      }
      lastKeptSemicolon = false;
      continue;
    }
    if (c == ';') {
      // The flag is cleared by any other character, blanks included, so only directly adjacent
      // semicolons are dropped.
      if (lastKeptSemicolon) continue;
      out += ";\r\n";
      lastKeptSemicolon = true;
      continue;
    }
    if (c == '{' && !out.empty() && out.back() == '=') braced = true;
    lastKeptSemicolon = false;
    out += c;
  }
  return out;
}

std::string maskedconnectionstring(const std::string& connectString) {
  return tabula::odbc::maskPassword(connectString);
}

// Undoes the masking after the user has edited the masked text. With the original "DSN=a;PWD=xy",
// the edited "DSN=b;PWD=********" becomes "DSN=b;PWD=xy". A password typed over the mask is kept
// as typed, and a password part the user deleted stays deleted.
std::string unmaskedconnectionstring(const std::string& edited, const std::string& original) {
  std::string originalRaw;
  // Without a break the last password part of the original is the one kept. An original without
  // any leaves nothing to restore, and the edited text goes back unchanged.
  for (const Part& p : splitParts(original))
    if (isPasswordKey(p.key)) originalRaw = p.raw;
  if (originalRaw.empty()) return edited;
  std::string out;
  bool first = true;
  for (const Part& p : splitParts(edited)) {
    if (!first) out += ';';
    first = false;
    const std::string value = p.raw.find('=') == std::string::npos
                                  ? std::string()
                                  : shell::alltrim(p.raw.substr(p.raw.find('=') + 1));
    // The whole original part is put in, key and braces included, so a password containing ";"
    // keeps its quoting.
    if (isPasswordKey(p.key) && value == kMask) out += shell::alltrim(originalRaw);
    else out += p.raw;
  }
  // splitParts yields no part for a final ";", so it is added back here.
  if (!edited.empty() && edited.back() == ';') out += ';';
  return out;
}

std::string maskederrortext(const std::string& text, const std::string& password) {
  // A driver may quote (part of) the string it was given: the typed password
  // goes first, then every PWD= or PASSWORD= value is masked up to its ";",
  // a blank, a closing bracket or quote, or the end.
  std::string typed = text;
  // An empty password would be found at every position, so it is skipped.
  if (!password.empty()) {
    std::size_t at = 0;
    while ((at = typed.find(password, at)) != std::string::npos) {
      typed.replace(at, password.size(), kMask);
      // Moves past the inserted mask; a password made of asterisks would otherwise be found again
      // in its own replacement, without end.
      at += std::string(kMask).size();
    }
  }
  // Upper-casing keeps the length, so a position in u is the same position in typed. The keys are
  // searched in u and the text is copied from typed, which preserves its case.
  const std::string u = upper(typed);
  std::string out;
  std::size_t i = 0;
  while (i < typed.size()) {
    bool matched = false;
    for (const std::string key : {"PWD=", "PASSWORD="}) {
      if (u.compare(i, key.size(), key) != 0) continue;
      // Accepts a key only at the start of a word, so "OLDPWD=" is not taken for "PWD=".
      if (i > 0 && (std::isalnum(static_cast<unsigned char>(typed[i - 1])) || typed[i - 1] == '_')) continue;
      out += typed.substr(i, key.size());
      std::size_t j = i + key.size();
      if (j < typed.size() && typed[j] == '{') {
        ++j;
        while (j < typed.size()) {
          if (typed[j] == '}') {
            // A doubled "}}" is part of the value, so "PWD={a}}b};UID=c" is masked up to the ";"
            // and becomes "PWD=********;UID=c".
            if (j + 1 < typed.size() && typed[j + 1] == '}') { j += 2; continue; }
            ++j;
            break;
          }
          ++j;
        }
      } else {
        while (j < typed.size() && std::string(";)'\",").find(typed[j]) == std::string::npos &&
               !std::isspace(static_cast<unsigned char>(typed[j])))
          ++j;
      }
      if (j > i + key.size()) out += kMask;  // an empty value stays empty
      i = j;
      matched = true;
      break;
    }
    if (!matched) out += typed[i++];
  }
  return out;
}

// Adds "NoCreat=1" to a string that names a SQLite driver, so that a mistyped file name fails
// instead of creating an empty database. A NoCreat already in the string is respected, whatever
// its value.
std::string withoutcreatingdatabase(const std::string& connectString) {
  if (!isSqliteDriver(connectString)) return connectString;
  if (tabula::odbc::connectionStringValue(connectString, "NoCreat")) return connectString;
  std::string s = shell::alltrim(connectString);
  // Adds the separator only where it is lacking: "Driver=SQLite3;Database=a.db" becomes
  // "Driver=SQLite3;Database=a.db;NoCreat=1".
  if (!s.empty() && s.back() != ';') s += ';';
  return s + "NoCreat=1";
}

// ---------------------------------------------------------------------------
// Connecting and closing

bool connecttodsn(ConnectionParameters& p) {
  QM_TRACE();
  shell::sendmessage("Connecting to Data Source [" + p.datasource + " - " + p.enginename + "]...");
  const std::string userid = p.hasuserid ? p.userid : std::string();
  // The password counts only together with a user id; with the user id unchecked both go out
  // empty, whatever the boxes hold.
  const std::string password = p.hasuserid && p.haspassword ? p.password : std::string();
  auto c = tabula::odbc::Connection::openDataSource(p.datasource, userid, password);
  // Cleared before the result is tested, so the progress message is gone on success and failure
  // alike.
  shell::clearmessage();
  if (!c) {
    connectFailure("Error " + errorNumber(c.status().number()) + " trying to connect to [" + p.datasource +
                   "].\r\rMessage: " + maskederrortext(shell::alltrim(c.status().message()), p.password));
    return true;
  }
  p.connectstring = (*c)->connectString();
  p.bydatasource = true;
  keepConnection(p, std::move(c).value());
  return false;
}

// Lets the user pick the source in the ODBC prompt; true means failure. The data source typed
// earlier is replaced only when the resulting string contains a DSN, so a connection made without
// one keeps the old name as its label.
bool connecttoselectdsn(ConnectionParameters& p) {
  QM_TRACE();
  auto c = tabula::odbc::Connection::openWithPrompt();
  if (!c) {
    connectFailure("Error " + errorNumber(c.status().number()) +
                   " trying to connect to selected Data Source.\r\rMessage: " +
                   maskederrortext(shell::alltrim(c.status().message()), p.password));
    return true;
  }
  p.connectstring = (*c)->connectString();
  const std::string dsn = dataSourceOf(p.connectstring);
  if (!dsn.empty()) p.datasource = dsn;
  p.datasource = shell::alltrim(p.datasource);
  p.bydatasource = false;
  keepConnection(p, std::move(c).value());
  return false;
}

// Connects with the string in p.connectstring and returns true on failure. As in
// connecttoselectdsn, a DSN in the string replaces the data source name and otherwise the existing
// one stays.
bool connecttoconnectstr(ConnectionParameters& p) {
  QM_TRACE();
  const std::string typed = shell::alltrim(p.connectstring);
  auto c = tabula::odbc::Connection::openConnectString(withoutcreatingdatabase(typed));
  if (!c) {
    // Two passwords may turn up in the driver's message, the one inside the string and the one
    // from the password box, hence two passes.
    std::string text = maskederrortext(shell::alltrim(c.status().message()), passwordIn(typed));
    text = maskederrortext(text, p.password);
    connectFailure("Error " + errorNumber(c.status().number()) +
                   " trying use supplyed Connection String.\r\rMessage: " + text);
    return true;
  }
  // Stores the string as the user gave it, without the NoCreat that may have been added for
  // opening.
  p.connectstring = typed;
  const std::string dsn = dataSourceOf(typed);
  if (!dsn.empty()) p.datasource = dsn;
  p.datasource = shell::alltrim(p.datasource);
  p.bydatasource = false;
  keepConnection(p, std::move(c).value());
  return false;
}

// Uncommitted work is rolled back before disconnecting. True means that no connection is left
// under the handle, so the caller may drop its row; false means the failure was reported and the
// row must stay.
bool closeconnection(int handle, const std::string& datasource) {
  QM_TRACE();
  if (auto* c = tabula::odbc::connectionOf(handle)) {
    // A connection whose link is gone cannot roll back; it is disconnected all
    // the same, or it could never be closed.
    (void)c->rollback();
    if (tabula::odbc::disconnectHandle(handle)) return true;
    shell::messageBox(kManagerCaption, "Unable to close connection from " + datasource + ".",
                      shell::MessageIcon::Stop);
    return false;
  }
  return true;  // nothing is open under that handle any more
}

NewConnection newconnectionof(const ConnectionParameters& p) {
  NewConnection c;
  c.datasource = p.datasource;
  c.userid = p.userid;
  c.password = p.password;
  c.enginename = p.enginename;
  c.engine = p.engine;
  c.handle = p.handle;
  c.connectstring = p.connectstring;
  c.bydatasource = p.bydatasource;
  return c;
}

// ---------------------------------------------------------------------------
// Create a New Connection

frmOpenNewConnection::frmOpenNewConnection(ConnectionParameters& p, bool menuVariant)
    : FormModel("frmOpenNewConnection", menuVariant), m_p(p) {
  ccaption = "Create a New Connection";
  txtengine = p.enginename;
  txtdatasource = p.datasource;
  txtuserid = p.userid;
  txtpassword = p.password;
  // The box shows only the masked form, so the real string is kept here for readParameters to take
  // the password from.
  m_originalConnString = p.connectstring;
  edtconnstring = maskedconnectionstring(p.connectstring);
  // Without a connection string the dialog starts in data source mode with both check boxes on;
  // with one it starts in string mode.
  if (p.connectstring.empty()) {
    chkuserid = chkpassword = true;
    chkconnstring = false;
    focus = "txtdatasource";
  } else {
    chkuserid = chkpassword = false;
    chkconnstring = true;
    focus = "edtconnstring";
  }
  // Connect is enabled at opening exactly when the data source box is not empty.
  m_connectEnabled = !shell::alltrim(txtdatasource).empty();
}

// Takes a 0-based row of gsqltabengines and ignores any other number. The engine goes straight
// into the caller's parameters, since readParameters does not collect it and both connect buttons
// refuse to run while its code is empty.
void frmOpenNewConnection::chooseEngine(int row) {
  const auto& engines = gsqltabengines();
  if (row < 0 || row >= static_cast<int>(engines.size())) return;
  m_p.enginename = engines[static_cast<std::size_t>(row)].name;
  m_p.engine = engines[static_cast<std::size_t>(row)].code;
  txtengine = m_p.enginename;
  focus = chkconnstring ? "edtconnstring" : "txtdatasource";
  changed();
}

void frmOpenNewConnection::setUserIdChecked(bool on) {
  chkuserid = on;
  m_p.hasuserid = on;
  changed();
}

void frmOpenNewConnection::setPasswordChecked(bool on) {
  chkpassword = on;
  m_p.haspassword = on;
  changed();
}

// The two modes exclude each other: string mode clears both check boxes, and leaving it sets both
// again, whatever they were before. The flags reach the parameters in readParameters.
void frmOpenNewConnection::setConnStringMode(bool on) {
  chkconnstring = on;
  chkuserid = chkpassword = !on;
  focus = on ? "edtconnstring" : "txtdatasource";
  updateConnectEnabled();
  changed();
}

void frmOpenNewConnection::typed() {
  updateConnectEnabled();
  changed();
}

// Tests the box of the active mode only, so it has to run after chkconnstring has changed.
void frmOpenNewConnection::updateConnectEnabled() {
  m_connectEnabled = chkconnstring ? !shell::alltrim(edtconnstring).empty()
                                   : !shell::alltrim(txtdatasource).empty();
}

// Copies the boxes into the caller's parameters and has to run before any check or connection,
// which read m_p and not the boxes. The masked password in the string is replaced by the real one
// here.
void frmOpenNewConnection::readParameters() {
  m_p.datasource = shell::alltrim(txtdatasource);
  m_p.userid = shell::alltrim(txtuserid);
  m_p.password = shell::alltrim(txtpassword);
  m_p.connectstring = shell::alltrim(unmaskedconnectionstring(edtconnstring, m_originalConnString));
  m_p.hasuserid = chkuserid;
  m_p.haspassword = chkpassword;
}

void frmOpenNewConnection::cmdconnect() {
  QM_TRACE_AS("cmdconnect.click");
  if (!m_connectEnabled) return;
  readParameters();
  if (m_p.engine.empty()) {
    shell::messageBox(ccaption, "You must specify the SQL Engine to be used.", shell::MessageIcon::Stop);
    focus = "cboengine";
    changed();
    return;
  }
  // A failed attempt has already been reported by the connect routine; the form then stays open
  // with its entries so the user can correct them and try again.
  bool failed;
  if (!chkconnstring) {
    if (m_p.datasource.empty()) {
      shell::messageBox(ccaption, "You must specify the Data Source to make connection.",
                        shell::MessageIcon::Stop);
      focus = "txtdatasource";
      changed();
      return;
    }
    failed = connecttodsn(m_p);
  } else {
    if (m_p.connectstring.empty()) {
      shell::messageBox(ccaption, "You must specify the Connection String to make connection.",
                        shell::MessageIcon::Stop);
      focus = "edtconnstring";
      changed();
      return;
    }
    failed = connecttoconnectstr(m_p);
  }
  if (failed) {
    changed();
    return;
  }
  m_connected = true;
  release();
}

// Needs an engine but neither a data source nor a string, since the ODBC prompt supplies them.
void frmOpenNewConnection::cmdselectdsn() {
  QM_TRACE_AS("cmdselectdsn.click");
  if (!selectdsnEnabled()) return;
  readParameters();
  if (m_p.engine.empty()) {
    shell::messageBox(ccaption, "You must specify the SQL Engine to be used.", shell::MessageIcon::Stop);
    focus = "cboengine";
    changed();
    return;
  }
  if (connecttoselectdsn(m_p)) {
    changed();
    return;
  }
  m_connected = true;
  release();
}

// Changes already written to the caller's parameters, such as a chosen engine, are not undone; the
// caller has to go by the result of opennewconnection.
void frmOpenNewConnection::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  m_connected = false;
  release();
}

shell::MenuBarItems frmOpenNewConnection::dialogPads() {
  shell::MenuItem connect;
  connect.name = "connect";
  connect.prompt = "Connect";
  // The action and the condition capture this form, so the returned items must not be used after
  // it is destroyed.
  connect.action = [this] { cmdconnect(); };
  connect.enabledWhen = [this] { return connectEnabled(); };
  return {connect};
}

// Returns true when the dialog ended without a connection, in line with the connect routines.
bool opennewconnection(ConnectionParameters& p) {
  QM_TRACE();
  frmOpenNewConnection form(p, shell::globals().gformshavemenus);
  shell::Desktop::current().showForm(form);
  return !form.connected();
}

// ---------------------------------------------------------------------------
// Connection String viewer

void showconnectionstring(const std::string& enginename, const std::string& datasource,
                          const std::string& connectString) {
  QM_TRACE();
  (void)enginename;
  (void)datasource;
  frmShowConnectionString form(shell::globals().gformshavemenus);
  form.ccaption = "Connection String";
  // Masking comes first, while the string is still in its written form, and the line breaks are
  // added to the masked text.
  form.edtconnstring = reformatconnectionstring(maskedconnectionstring(connectString));
  shell::Desktop::current().showForm(form);
}

// ---------------------------------------------------------------------------
// Connections Manager

frmConnectionManager::frmConnectionManager(SavedList& saved, bool menuVariant)
    : FormModel("frmConnectionManager", menuVariant), m_saved(saved) {
  ccaption = kManagerCaption;
}

std::vector<ConnectionRow> frmConnectionManager::gridRows() const {
  const auto& list = CurConnectDS();
  return list ? list->visibleRows() : std::vector<ConnectionRow>{};
}

// Converts the current entry into a grid row by counting the entries before it that are not
// removed. With entries A, B (removed) and C and current at 2, the row is 1. Without a current
// entry it is -1.
int frmConnectionManager::gridCurrent() const {
  auto& list = CurConnectDS();
  if (!list || !list->currentEntry()) return -1;
  int row = 0;
  for (std::size_t i = 0; i < list->current; ++i) row += list->entries[i].removed ? 0 : 1;
  return row;
}

// The reverse of gridCurrent: finds the entry behind a visible row, stepping over removed ones.
// With A, B (removed) and C, row 1 sets current to 2. A row beyond the visible ones changes
// nothing.
void frmConnectionManager::setGridCurrent(int row) {
  auto& list = CurConnectDS();
  if (!list) return;
  int seen = 0;
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    if (list->entries[i].removed) continue;
    if (seen++ == row) {
      list->current = i;
      changed();
      return;
    }
  }
}

bool frmConnectionManager::closeEnabled() const { return shell::globals().gsqlconnections > 0; }

// Needs a current row that is not already the selected one.
bool frmConnectionManager::selectEnabled() const {
  if (shell::globals().gsqlconnections <= 0) return false;
  auto& list = CurConnectDS();
  auto* entry = list ? list->currentEntry() : nullptr;
  return entry && entry->row.sqlstatus != "Selected";
}

bool frmConnectionManager::connstringEnabled() const { return shell::globals().gsqlconnections > 0; }

bool frmConnectionManager::tablesEnabled() const {
  // The remote table list and the SQL command window are entered here only
  // once they are part of the program, as in the main menu.
  return shell::globals().gsqlconnections > 0 && shell::dialogTable().has(shell::kRemoteShowTableList);
}

bool frmConnectionManager::execsqlEnabled() const {
  return shell::globals().gsqlconnections > 0 && shell::dialogTable().has("sqlexeccommand");
}

void frmConnectionManager::cmdnew() {
  QM_TRACE_AS("cmdnew.click");
  // Starts from blank parameters, so nothing from an earlier connection or a cancelled attempt
  // shows up in the dialog.
  parameters = ConnectionParameters{};
  if (opennewconnection(parameters)) return;
  addtabconnection(newconnectionof(parameters));
  changed();
}

void frmConnectionManager::cmdclose() {
  QM_TRACE_AS("cmdclose.click");
  if (!closeEnabled()) return;
  auto& list = CurConnectDS();
  auto* entry = list ? list->currentEntry() : nullptr;
  if (!entry) return;
  // The question is asked only when updates are pending, because closeconnection rolls them back.
  // Any answer but Yes leaves the connection open.
  if (haspendingupdates(entry->row)) {
    const auto answer = shell::messageBox(
        " Close Connection",
        "CAUTION: any uncommited transactions issued during this session will \rbe rolled back.\r\r"
        "Proceed with disconnection ?",
        shell::MessageIcon::Exclamation, shell::MessageButtons::YesNo, 2);
    if (answer != shell::MessageAnswer::Yes) return;
  }
  parameters.datasource = entry->row.sqldatasource;
  parameters.handle = entry->row.sqlhandle;
  // The row goes only after the connection is really closed; after a failure it stays, so the user
  // can try again.
  if (closeconnection(entry->row.sqlhandle, entry->row.sqldatasource)) removetabconnection();
  changed();
}

void frmConnectionManager::cmdmanage() {
  QM_TRACE_AS("cmdmanage.click");
  if (managesavedconnections(m_saved, parameters)) {
    auto& list = CurConnectDS();
    if (list && !list->entries.empty()) {
      // Moves current to the last entry that is not removed, searching backwards, before the list
      // is rebuilt. The index is unsigned, so the test and the decrement share one expression and
      // the loop ends at 0 without wrapping into the body.
      for (std::size_t i = list->entries.size(); i-- > 0;)
        if (!list->entries[i].removed) { list->current = i; break; }
    }
    rebuildtabconnections();
  }
  changed();
}

void frmConnectionManager::cmdselect() {
  QM_TRACE_AS("cmdselect.click");
  if (!selectEnabled()) return;
  selecttabconnection();
  changed();
}

void frmConnectionManager::cmdconnstring() {
  QM_TRACE_AS("cmdconnstring.click");
  if (!connstringEnabled()) return;
  auto& list = CurConnectDS();
  auto* entry = list ? list->currentEntry() : nullptr;
  if (!entry) return;
  showconnectionstring(entry->row.sqlenginename, entry->row.sqldatasource, entry->row.sqlconnectstring);
}

void frmConnectionManager::cmdtables() {
  QM_TRACE_AS("cmdtables.click");
  // The menus test the same condition, but the method repeats it so that a call from elsewhere
  // cannot run a dialog that is not registered.
  if (!tablesEnabled()) return;
  shell::dialogTable().run(shell::kRemoteShowTableList);
  changed();
}

void frmConnectionManager::cmdexecsql() {
  QM_TRACE_AS("cmdexecsql.click");
  if (!execsqlEnabled()) return;
  shell::dialogTable().run("sqlexeccommand");
  changed();
}

// Builds the items anew at each call; dialogPads uses them again as its "Actions" popup, so a
// change here shows in both places. The conditions are functions, not values, and so can follow
// the connection count and the current row.
shell::MenuBarItems frmConnectionManager::shortcutMenu() {
  auto item = [](const char* name, const char* prompt, std::function<void()> action,
                 std::function<bool()> enabled) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(action);
    m.enabledWhen = std::move(enabled);
    return m;
  };
  shell::MenuBarItems items;
  items.push_back(item("new", "New Connection", [this] { cmdnew(); }, [this] { return newEnabled(); }));
  items.push_back(item("close", "Close", [this] { cmdclose(); }, [this] { return closeEnabled(); }));
  items.push_back(item("manage", "Manage Saved Connections", [this] { cmdmanage(); },
                       [this] { return manageEnabled(); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(item("select", "Select", [this] { cmdselect(); }, [this] { return selectEnabled(); }));
  items.push_back(item("connstring", "Show Connection String", [this] { cmdconnstring(); },
                       [this] { return connstringEnabled(); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(item("tables", "Show Tables", [this] { cmdtables(); }, [this] { return tablesEnabled(); }));
  items.push_back(item("execsql", "Execute SQL", [this] { cmdexecsql(); }, [this] { return execsqlEnabled(); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(item("exit", "Exit", [this] { cmdcancel(); }, {}));
  return items;
}

shell::MenuBarItems frmConnectionManager::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = shortcutMenu();
  shell::MenuItem newPad;
  newPad.name = "new";
  newPad.prompt = "New";
  newPad.action = [this] { cmdnew(); };
  shell::MenuItem tables;
  tables.name = "tables";
  tables.prompt = "Tables";
  tables.action = [this] { cmdtables(); };
  tables.enabledWhen = [this] { return tablesEnabled(); };
  shell::MenuItem exec;
  exec.name = "execsql";
  exec.prompt = "Execute SQL";
  exec.action = [this] { cmdexecsql(); };
  exec.enabledWhen = [this] { return execsqlEnabled(); };
  return {actions, newPad, tables, exec};
}

void connectionmanager() {
  QM_TRACE();
  shell::disablemenus();
  // Has to precede the form, whose grid and buttons look at the list; it is closed again below
  // once the form is gone.
  openworkinglist();
  // Rows removed from the lists are hidden at once while the manager is open.
  tabula::SwitchGuard<bool> deleted(tabula::Environment::current().deleted, true);
  // The form keeps a reference to this list, so it is declared outside the form's block and
  // outlives it.
  SavedList saved;
  loaddefaultconnections(saved);
  {
    // The inner block destroys the form before the menu wait ends and the working list is closed.
    frmConnectionManager form(saved, shell::globals().gformshavemenus);
    shell::Desktop::current().showForm(form);
  }
  shell::endMenuWait();
  closeworkinglist();
  shell::enablemenus();
}

}  // namespace odbc
