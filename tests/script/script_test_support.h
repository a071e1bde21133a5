/*
 * Stands in for the database and the user interface, so a script can run with neither. A test
 * fills FakeConnections' tables, keyed by statement, connection string, data source or property
 * name, runs the script, then reads `calls` for what was sent on which handle. Where failures have
 * a table, it is consulted before success is decided, so a statement listed as both failing and
 * having a result fails. RecordingFrontEnd collects what the run showed in lists and counters; a
 * few of its fields are set beforehand to steer copying, waiting and interruption.
 */
#pragma once
// Fakes for interpreter tests: a connection layer answering from tables the
// test fills, and a front end that records what the run showed.

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_connections.h"
#include "script/script_interpreter.h"

namespace scripttest {

using tabula::Status;

inline Status fail(int number, const std::string& message) {
  return Status::error(tabula::ErrorCode::Remote, message, number);
}

// A result set of one column of texts, or with given columns.
inline void fillResult(tabula::odbc::ResultSet& into, const std::vector<std::string>& names,
                       const std::vector<std::vector<tabula::Value>>& rows) {
  // Columns are declared as character, width 20, whatever the rows hold; a test that needs a
  // numeric or memo column builds its ResultSet itself.
  std::vector<tabula::odbc::ResultColumn> columns;
  for (const auto& n : names) {
    tabula::odbc::ResultColumn c;
    c.name = n;
    c.fieldType = 'C';
    c.width = 20;
    columns.push_back(c);
  }
  (void)into.begin(columns);
  // Each row is copied, so whatever append does to it leaves the caller's table as it was. With no
  // rows the result still has its columns.
  for (auto row : rows) (void)into.append(row, 1);
}

// Handles count up from nextHandle and are not reused after a disconnect. Handle 0 in `calls`
// marks the connect attempts, which have no handle yet. Calls are logged before a failure is
// looked up, so refused attempts appear too.
class FakeConnections : public script::ScriptConnections {
 public:
  struct Call {
    int handle;
    std::string what;
  };
  std::vector<Call> calls;           // every call, in order
  std::set<int> open;                // handles open now
  std::map<std::string, Status> connectFailures;  // by dsn or connection string
  std::map<std::string, Status> execFailures;     // by statement
  std::map<std::string, std::function<void(tabula::odbc::ResultSet&)>> results;  // by statement
  std::vector<std::string> tableNames = {"customers", "orders"};
  std::string tableNameColumn = "TABLE_NAME";
  std::map<std::string, Status> propertyFailures;  // by property name
  // Returned by disconnect, which has by then already taken the handle out of `open`.
  Status disconnectFailure;
  char quote = '"';
  int nextHandle = 1;

  tabula::Result<int> connectString(const std::string& s) override {
    calls.push_back({0, "connect " + s});
    if (auto it = connectFailures.find(s); it != connectFailures.end()) return it->second;
    // The handle is stored before it is incremented: the first connection is 1, the next 2. A
    // refused connection uses up no number.
    open.insert(nextHandle);
    return nextHandle++;
  }
  tabula::Result<int> connectDataSource(const std::string& dsn, const std::string& uid,
                                        const std::string& pwd) override {
    calls.push_back({0, "dsn " + dsn + "|" + uid + "|" + pwd});
    // Only the dsn selects a failure; user and password are merely logged.
    if (auto it = connectFailures.find(dsn); it != connectFailures.end()) return it->second;
    open.insert(nextHandle);
    return nextHandle++;
  }
  Status setProperty(int handle, std::string_view name, long long value) override {
    calls.push_back({handle, "set " + std::string(name) + "=" + std::to_string(value)});
    if (auto it = propertyFailures.find(std::string(name)); it != propertyFailures.end()) {
      return it->second;
    }
    return Status::ok();
  }
  Status execute(int handle, const std::string& sql, tabula::odbc::ResultSet& into) override {
    calls.push_back({handle, "exec " + sql});
    if (auto it = execFailures.find(sql); it != execFailures.end()) return it->second;
    if (auto it = results.find(sql); it != results.end()) {
      it->second(into);
    } else if (sql.rfind("Select Count(*)", 0) == 0) {
      fillResult(into, {"Records"}, {{tabula::Value::character("7")}});
    }
    return Status::ok();
  }
  Status tables(int handle, tabula::odbc::ResultSet& into) override {
    calls.push_back({handle, "tables"});
    std::vector<std::vector<tabula::Value>> rows;
    for (const auto& n : tableNames) rows.push_back({tabula::Value::character(n)});
    fillResult(into, {tableNameColumn}, rows);
    return Status::ok();
  }
  Status commit(int handle) override {
    calls.push_back({handle, "commit"});
    return Status::ok();
  }
  Status rollback(int handle) override {
    calls.push_back({handle, "rollback"});
    return Status::ok();
  }
  Status disconnect(int handle) override {
    calls.push_back({handle, "disconnect"});
    open.erase(handle);
    return disconnectFailure;
  }
  char identifierQuote(int) override { return quote; }

  // The statements sent on `handle`, in order.
  std::vector<std::string> statementsOn(int handle) const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
      if (c.handle == handle && c.what.rfind("exec ", 0) == 0) out.push_back(c.what.substr(5));
    }
    return out;
  }
};

class RecordingFrontEnd : public script::ScriptFrontEnd {
 public:
  std::vector<std::string> browsed;  // captions
  // browsed, browsedRows and firstCells grow together, so one index describes one browse.
  std::vector<std::size_t> browsedRows;
  std::vector<std::string> firstCells;  // the first value of each browsed result, as text
  std::vector<std::string> prompts;  // export dialog captions
  std::vector<std::string> copies;   // "TYPE file"
  std::vector<std::string> sounds;
  std::vector<std::string> executed;
  std::vector<std::string> sleepLines;
  int sleepShown = 0;
  int sleepClosed = 0;
  int keyAtWait = -1;  // the wait (0-based) at which a key is pressed; -1 never
  int waits = 0;
  bool interruptNow = false;
  Status copyResult;

  void browse(script::ScriptResultSet& r, const std::string& caption) override {
    browsed.push_back(caption);
    browsedRows.push_back(r.rowCount());
    std::string first;
    if (r.rowCount() > 0 && !r.columns().empty()) {
      const tabula::Value v = r.value(0, 0);
      if (v.type() == tabula::ValueType::Character) first = v.text();
      // The cast drops decimals, so 2.9 is recorded as "2". Types other than character and numeric
      // leave an empty text.
      if (v.type() == tabula::ValueType::Numeric) first = std::to_string(static_cast<long long>(v.num()));
    }
    firstCells.push_back(first);
  }
  Status exportPrompt(script::ScriptResultSet&, const std::string& caption) override {
    prompts.push_back(caption);
    return Status::ok();
  }
  Status copyTo(script::ScriptResultSet& r, const std::string& type,
                const std::string& file) override {
    copies.push_back(type + " " + file);
    // A failing copyResult keeps the file from being written; otherwise the base class does the
    // real copy.
    if (!copyResult) return copyResult;
    return ScriptFrontEnd::copyTo(r, type, file);
  }
  void playSound(const std::string& file) override { sounds.push_back(file); }
  void execute(const std::string& program, const std::string& parameters,
               const std::string&) override {
    executed.push_back(program + "|" + parameters);
  }
  void sleepShow() override { ++sleepShown; }
  void sleepProgress(const std::string& text) override { sleepLines.push_back(text); }
  // The old count is compared, then raised: with keyAtWait 2 the first two waits return false and
  // the third true.
  bool sleepWait(int) override { return waits++ == keyAtWait; }
  void sleepClose() override { ++sleepClosed; }
  bool interrupted() override { return interruptNow; }
};

}  // namespace scripttest
