#pragma once
// The script interpreter: runs `CurExecCommands` row by row against the
// script's own connections, collecting run error entries in the error text.
//
// What differs between the desktop program, the command-line runner and the
// tests (the browse window, the export dialog, the sleep window, sounds,
// starting programs, Ctrl+C) goes through ScriptFrontEnd; message boxes,
// pickers and the status window go through shell::Desktop.
//
// Every connection that opened enters the connection list, and every end of
// a run (the last row, @ENDRUN, the error trap, a key during @SLEEP, an
// interruption) closes all of them. Passwords of the script never appear in
// an error entry, a message box or the status window: driver texts that echo
// them are masked.
// Single-threaded.

#include <memory>
#include <string>
#include <vector>

#include "script/script_connections.h"
#include "script/script_model.h"
#include "tabula/core/result.h"
#include "tabula/odbc/result_sink.h"

namespace script {

using ScriptResultSet = tabula::odbc::ResultSet;

class ScriptFrontEnd {
 public:
  virtual ~ScriptFrontEnd() = default;

  // @BROWSE: shows the result set under `caption` and returns when closed.
  virtual void browse(ScriptResultSet& result, const std::string& caption) = 0;
  // @COPY PROMPT: the export dialog for the result set.
  virtual tabula::Status exportPrompt(ScriptResultSet& result, const std::string& caption) = 0;
  // @COPY TO: writes the result set to `file` as `type` ("XLS", "TXT", "CSV",
  // "DBF", "XML"). The default uses the transfer writers.
  virtual tabula::Status copyTo(ScriptResultSet& result, const std::string& type,
                                const std::string& file);
  // @REPORT. The default runs the report engine (see script_report.h).
  virtual tabula::Status runReport(ScriptResultSet& result, const std::string& file, bool preview,
                                   bool prompt);
  // Plays a wave file once; a machine without sound output plays nothing.
  virtual void playSound(const std::string& file) {}
  // @EXECUTE: opens the program or document with the parameters, in
  // `directory`, without waiting. Failures go unnoticed.
  virtual void execute(const std::string& program, const std::string& parameters,
                       const std::string& directory);

  // The sleep window of @SLEEP. sleepWait() waits up to `milliseconds` and
  // gives true when a key was pressed or the window clicked.
  virtual void sleepShow() = 0;
  virtual bool sleepClosed() { return false; }
  virtual void sleepProgress(const std::string& text) = 0;
  virtual bool sleepWait(int milliseconds) = 0;
  virtual void sleepClose() = 0;

  // True once the user asked to end the run from outside (Ctrl+C in the
  // command-line runner); the run then ends as after a key during @SLEEP.
  virtual bool interrupted() { return false; }
};

// The run state of the interpreter, kept for tests and front ends to look at.
struct ActiveConnection {
  int odbcconnhandle = 0;
  std::string odbcconnalias;  // upper case, blank-filled to 50 characters
};

class Interpreter {
 public:
  Interpreter(ScriptRun& run, ScriptConnections& connections, ScriptFrontEnd& frontEnd);
  ~Interpreter();

  // `interpreter`: runs every row. Returns when the run has ended and every
  // connection of the script is closed.
  void interpreter();

  // `writerunmessage`: records one run error entry and applies the error trap.
  void writerunmessage(const std::string& pmessage);

  // The connection list, in alias order (for tests).
  const std::vector<ActiveConnection>& CurActiveConnect() const { return m_connections; }
  const ScriptResultSet* CurSQLExecResult() const { return m_result.get(); }
  bool canceled() const { return bscriptcanceled; }

 private:
  void execute(const ExecCommand& row);
  // Commands of the connection and SQL group.
  void doOpen(const ExecCommand& row);
  void doSelect(const ExecCommand& row);
  void doClose(const ExecCommand& row);
  void doSetProp(const ExecCommand& row);
  void doSqlExec(const ExecCommand& row);
  void doCommitRollback(const ExecCommand& row, bool commit);
  void doSqlTables(const ExecCommand& row);
  // Output, settings and control.
  void doBrowse(const ExecCommand& row);
  void doReport(const ExecCommand& row);
  void doCopy(const ExecCommand& row);
  void doDefaultDir(const ExecCommand& row);
  void doSet(const ExecCommand& row);
  void doSleep(const ExecCommand& row);
  void doMessageBox(const ExecCommand& row);
  void doSendMessage(const ExecCommand& row);
  void doClearMessage(const ExecCommand& row);
  void doEndRun(const ExecCommand& row);
  void doExecute(const ExecCommand& row);
  void doOnError(const ExecCommand& row);
  void doSkipResume(const ExecCommand& row, bool skip);

  // Tests the wake-up file and plays it; false (after the error) when missing.
  bool wakeUp(const std::string& file, const std::string& commandName);
  bool needsConnection(const std::string& commandName);
  void connectionError(int line, const std::string& command, const tabula::Status& failure);

  void insertconnection(int pconnhandle, const std::string& pconnalias);
  bool connectionexists(const std::string& pconnalias) const;
  // -1: alias not in the list; 0: disconnection failed; 1: closed.
  int closeconnection(const std::string& pconnalias, int line);
  void closeconnectionall(int line);
  void sqlsetpropdefaultvalues(int handle, int line);
  void discardResult() { m_result.reset(); }

  // Texts that leave the run pass through here: every password the script
  // holds is masked.
  std::string scrub(std::string text) const;
  std::string driverText(const tabula::Status& failure) const;
  void closeError(int line, const std::string& paddedAlias, const tabula::Status& failure);

  ScriptRun& m_run;
  ScriptConnections& m_db;
  ScriptFrontEnd& m_frontEnd;

  int nodbcconnhandle = -1;
  std::string codbcconnalias;
  bool bscriptsuspended = false;
  bool bscriptcanceled = false;
  bool berrorincommand = false;
  std::string clasterrormessage;
  bool bonerrorflagged = false;
  std::string conerroropt;
  std::string conerrormessage;
  std::string conerrorcall;

  std::vector<ActiveConnection> m_connections;
  std::unique_ptr<ScriptResultSet> m_result;
  std::vector<std::string> m_secrets;
  int m_currentLine = 0;
};

// Thousands grouping with the environment's separator; "" for 0.
std::string groupedCount(long long n);

}  // namespace script
