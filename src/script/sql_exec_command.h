#pragma once
// sqlexeccommand: the SQL command window (frmSQLexecCommand / M). Typed SQL
// goes to the active connection; a SELECT is fetched with a running count
// that Esc interrupts, its rows landing in the cursor SQLcurSelect, which
// the window browses (browsesqlexec) and copies to a file (exporttofilesql).
// Logic only; the Qt form is in src/script/qt/sql_exec_forms.cpp.
// Single-threaded: the statement runs on the layer's worker while this
// window polls it.

#include <memory>
#include <string>
#include <vector>

#include "script/sql_editor.h"
#include "shell/form_model.h"
#include "tabula/odbc/connection.h"
#include "tabula/table/work_areas.h"

namespace script {

inline constexpr const char* kSqlResultAlias = "SQLcurSelect";

class SqlExecCommand : public shell::FormModel {
 public:
  SqlExecCommand(bool menuVariant, tabula::table::WorkAreaSet& areas, tabula::odbc::Connection* connection);

  std::string edtsqlcommand = " ";
  int opgtransactions = 1;  // 1 Automatic, 2 Manual
  bool cmdbrowseEnabled = false;
  bool cmdcopytoEnabled = false;
  bool cmdlastsqlEnabled = false;
  std::string cfilename;
  bool busy = false;  // a statement runs (the form shows the busy pointer)

  shell::FormHeights heights() const override { return {470, 440}; }
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  // The "Actions" popup: only the entries whose buttons are enabled.
  shell::MenuBarItems actionsPopup();

  void cmdexecute();
  // Ctrl+Enter: runs only the statement under the caret (a byte offset into
  // edtsqlcommand); the editor keeps the whole text.
  void cmdexecuteatcaret(std::size_t caret);
  // Ctrl+H: the statements of earlier runs (sql_history.h); the one chosen
  // replaces the editor's text.
  void cmdhistory();
  // The completions of the word before the caret (sql_editor.h), from the
  // connection's catalogue, asked once and kept until refreshCatalogue().
  std::vector<std::string> completions(const std::string& text, std::size_t caret);
  void refreshCatalogue();
  void execselectsql(tabula::odbc::Query& query);
  void cmdbrowse();
  void cmdcopyto();
  void cmdloadsql();
  void cmdsavesql();
  void cmdlastsql();
  void cmdclear();
  void cmdcancel() override;
  void opgtransactionsChange(int option);

  // The statements executed in this session, newest last (Ctrl+Up / Ctrl+Down).
  const std::vector<std::string>& history() const { return m_history; }
  void historyPrevious();
  void historyNext();

  // Run before every action by the form (an open cell editor and the like);
  // false stops the action.
  tabula::table::WorkAreaSet& areas() { return m_areas; }

 private:
  void execute(const std::string& text);
  // Keeps the statement just run in the history of the program's runs.
  void keepInHistory(std::int64_t rows);
  void showSqlError(const tabula::Status& status);
  void showSqlError(int number, const std::string& message);
  void askToBrowse(std::uint64_t rows);
  void remember();
  bool resultExists();
  void discardResult();

  tabula::table::WorkAreaSet& m_areas;
  tabula::odbc::Connection* m_connection;
  std::vector<std::string> m_history;
  std::size_t m_historyPos = 0;
  std::unique_ptr<CatalogueCache> m_catalogue;
  std::int64_t m_lastRows = -1;  // rows the statement being run returned or changed
};

void sqlexeccommand(tabula::table::WorkAreaSet& areas);

// The statement as sent: carriage returns, line feeds and tabs outside
// quotes become blanks; a "--" comment outside quotes ends at its line
// break (the comment is dropped); the result is trimmed.
std::string flattenStatement(const std::string& text);
// A statement that is only COMMIT or ROLLBACK (with WORK or TRANSACTION, a
// ";", any case): 1 commit, 2 rollback, 0 anything else.
int transactionEnd(const std::string& statement);
// A file's text as UTF-8: a text that is not UTF-8 is read as code page 1252.
std::string sqlFileText(const std::string& bytes);

}  // namespace script
