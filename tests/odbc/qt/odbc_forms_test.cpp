// The Qt forms of the connection dialogs offscreen: their controls carry the
// models' names and states, and the models' changes reach them.
#include "odbc/qt/odbc_forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "odbc/connection_manager.h"
#include "odbc/saved_connections.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "support/scripted_desktop.h"

namespace odbc {
namespace {

// Looks up the form's factory by the model's base class name and syncs once, so the controls show
// the model's state before a test reads them. Without a factory it records a failure and returns
// null, which is why callers assert on the result. The form works on the caller's model, so each
// test declares the model first and the form is destroyed before it.
std::unique_ptr<shell::qt::ClassQuillmossForm> build(shell::FormModel& model) {
  odbc::qt::registerOdbcForms();
  const shell::qt::FormFactory* factory = shell::qt::findForm(model.baseClassName());
  EXPECT_NE(factory, nullptr) << model.baseClassName();
  if (!factory) return nullptr;
  std::unique_ptr<shell::qt::ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  return form;
}

// findChild matches class and object name together, so a control of another class under the same
// name counts as not found. The pointer belongs to the form and ends with it.
template <typename T>
T* child(QWidget* form, const char* name) {
  T* w = form->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

TEST(OdbcForms, CreateANewConnectionFollowsItsModel) {
  testsupport::ScriptedDesktop desk;
  ConnectionParameters p;
  frmOpenNewConnection m(p, false);
  auto form = build(m);
  ASSERT_TRUE(form);
  for (const char* name : {"txtengine", "cboengine", "txtdatasource", "txtuserid", "txtpassword", "edtconnstring"})
    EXPECT_EQ(form->findChild<QWidget*>(name)->accessibleName(), name);
  auto* engines = child<QComboBox>(form.get(), "cboengine");
  EXPECT_EQ(engines->count(), 13);
  EXPECT_EQ(child<QLineEdit>(form.get(), "txtpassword")->echoMode(), QLineEdit::Password);
  auto* connect = child<QPushButton>(form.get(), "cmdconnect");
  EXPECT_FALSE(connect->isEnabled());
  EXPECT_FALSE(child<QPlainTextEdit>(form.get(), "edtconnstring")->isEnabled());
  // No syncFromModel follows, so the checks below pass only if the model itself passes its change
  // on to the controls. In this mode the string box opens and the separate fields close.
  m.setConnStringMode(true);
  EXPECT_TRUE(child<QPlainTextEdit>(form.get(), "edtconnstring")->isEnabled());
  EXPECT_FALSE(child<QLineEdit>(form.get(), "txtdatasource")->isEnabled());
  EXPECT_FALSE(child<QCheckBox>(form.get(), "chkuserid")->isChecked());
  EXPECT_FALSE(child<QPushButton>(form.get(), "cmdselectdsn")->isEnabled());
  // The index counts from zero in the engine table: Generic is 0, so 5 is MariaDB.
  m.chooseEngine(5);
  EXPECT_EQ(child<QLineEdit>(form.get(), "txtengine")->text(), "MariaDB");
}

TEST(OdbcForms, SavedConnectionsGridShowsTheStringsMasked) {
  testsupport::ScriptedDesktop desk;
  SavedList saved;
  // The row holds two different passwords: one inside the connection string and one in its own
  // field. The grid has four columns for these six fields, and the string's column must show the
  // first password as asterisks.
  saved.rows.push_back({"one", "u", "Oracle", "DSN=one;PWD=clear-text", "O", "pw"});
  ConnectionParameters p;
  frmManageSavedConnections m(saved, p, false);
  auto form = build(m);
  ASSERT_TRUE(form);
  auto* grid = child<QTableView>(form.get(), "grdsavedconnections");
  EXPECT_EQ(grid->accessibleName(), "grdsavedconnections");
  ASSERT_EQ(grid->model()->rowCount(), 1);
  ASSERT_EQ(grid->model()->columnCount(), 4);
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), " Data Source Name ");
  EXPECT_EQ(grid->model()->index(0, 3).data().toString(), "DSN=one;PWD=********");
  EXPECT_TRUE(child<QPushButton>(form.get(), "cmddelete")->isEnabled());
  // The deletion goes through the model, so the grid's row count shows that the view follows it.
  // With no row left there is nothing to connect, and the button goes off.
  m.cmddelete();
  EXPECT_EQ(grid->model()->rowCount(), 0);
  EXPECT_FALSE(child<QPushButton>(form.get(), "cmdconnect")->isEnabled());
}

TEST(OdbcForms, ManagerButtonsWithoutConnections) {
  testsupport::ScriptedDesktop desk;
  // The connection count is global and may be left over from another test, so it is zeroed before
  // the working list and the model are set up.
  shell::globals().gsqlconnections = 0;
  odbc::openworkinglist();
  SavedList saved;
  frmConnectionManager m(saved, false);
  auto form = build(m);
  ASSERT_TRUE(form);
  EXPECT_EQ(child<QTableView>(form.get(), "grdconnections")->model()->columnCount(), 5);
  EXPECT_TRUE(child<QPushButton>(form.get(), "cmdnew")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(form.get(), "cmdmanage")->isEnabled());
  for (const char* name : {"cmdclose", "cmdselect", "cmdconnstring", "cmdtables", "cmdexecsql"})
    EXPECT_FALSE(child<QPushButton>(form.get(), name)->isEnabled()) << name;
  EXPECT_EQ(child<QPushButton>(form.get(), "cmdtables")->toolTip(), "List available tables for the active connecion");
  // Destroys the form before the working list is closed; left to the end of the scope, it would
  // outlive the list.
  form.reset();
  odbc::closeworkinglist();
}

TEST(OdbcForms, EditorEnablesApplyOnTyping) {
  testsupport::ScriptedDesktop desk;
  frmEditConnectionString m(false);
  // The model keeps CRLF line ends while the text box uses LF, so the text is converted in both
  // directions. Filling the box during the build must not count as an edit, hence Apply is still
  // off until the append, which reaches the model as "\r\nX=1".
  m.edtconnstring = "DSN=a;\r\nUID=b";
  auto form = build(m);
  ASSERT_TRUE(form);
  auto* box = child<QPlainTextEdit>(form.get(), "edtconnstring");
  EXPECT_EQ(box->toPlainText(), "DSN=a;\nUID=b");
  EXPECT_FALSE(child<QPushButton>(form.get(), "cmdapply")->isEnabled());
  box->appendPlainText("X=1");
  EXPECT_TRUE(child<QPushButton>(form.get(), "cmdapply")->isEnabled());
  EXPECT_EQ(m.edtconnstring, "DSN=a;\r\nUID=b\r\nX=1");
}

}  // namespace
}  // namespace odbc
