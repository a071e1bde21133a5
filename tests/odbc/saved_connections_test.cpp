// Saved connections headless: save, load, edit, delete, the file read back
// field by field, and what the file must never hold or lose.
#include "odbc/saved_connections.h"

#include <gtest/gtest.h>

#include "manager_support.h"
#include "odbc/connection_manager.h"
#include "tabula/table/table.h"

#ifdef QM_ODBC_TEST_DRIVER

namespace odbc {
namespace {

using testing::readBytes;
namespace fs = std::filesystem;
namespace table = tabula::table;

// Runs the saving, loading and managing of saved connections through a scripted desktop. A test
// queues its picker answers or form handlers on desk first, since the call under test consumes
// them, and then checks the messages, the bytes on disk and the rows in saved. Connections opened
// through open() go into the working list, from which saveconnections gathers them together with
// the rows already in saved. Files live in the directory the base fixture provides, and writeFile
// makes input without going through the dialogs.
class SavedTest : public testing::ManagerTest {
 protected:
  // The base set-up comes first because the desktop and the directory are inherited from it. The
  // working list must be open before open() registers a connection in it.
  void SetUp() override {
    ManagerTest::SetUp();
    openworkinglist();
  }
  std::string file(const std::string& name) const { return (m_dir / name).string(); }
  // Opens a connection by name (or by string) and registers it.
  void open(const std::string& dsn, const std::string& password, const std::string& connectString = "") {
    // The parameters stand for what a user would have typed, so the connect call and the
    // registration both work from this one object.
    ConnectionParameters p;
    p.datasource = dsn;
    p.userid = "scott";
    p.password = password;
    p.enginename = "Oracle";
    p.engine = "O";
    // Both flags are set even for an empty password, so open("qm_plain", "") passes an empty
    // password as one that was given.
    p.hasuserid = p.haspassword = true;
    p.connectstring = connectString;
    // An empty connect string selects the connection by data source name. Both calls return true
    // on failure, which is why the result is named failed and asserted false.
    const bool failed = connectString.empty() ? connecttodsn(p) : connecttoconnectstr(p);
    // A fatal assertion leaves only this helper, not the test that called it, so the checks that
    // follow in the test still run.
    ASSERT_FALSE(failed) << desk.lastMessage();
    addtabconnection(newconnectionof(p));
  }
  // Writes a saved-connections file of these rows, as another program might.
  void writeFile(const std::string& path, const std::vector<SavedConnection>& rows) {
    ASSERT_TRUE(writeconnectionsfile(path, rows).isOk());
  }
  // Passed to the routines under test and changed by them. GoogleTest builds a new fixture for
  // each test, so it starts empty.
  SavedList saved;
};

// Covers both ways a connection is kept: by name when it has one and its string is too long, and
// by string when it has no name.
TEST_F(SavedTest, SaveWritesTheOpenConnectionsWithoutAnyPassword) {
  open("qm_secure", "s3cret!");  // its string (559 characters) does not fit: kept by name
  open("", "", driverString("plain", "s3cret!"));
  desk.answerPicker(file("out.dbf"));
  ASSERT_TRUE(saveconnections(saved));
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].kind, testsupport::PickerKind::SaveFile);
  EXPECT_EQ(desk.pickers[0].prompt, "Name");
  EXPECT_EQ(desk.pickers[0].defaultName, "Quillmoss_Connections.Dbf");
  EXPECT_EQ(desk.pickers[0].extensions, "dbf");
  EXPECT_EQ(desk.lastMessage(), "Parameters of 2 connections saved.");
  EXPECT_EQ(desk.messages.back().caption, "Save Connections");
  EXPECT_EQ(desk.messages.back().icon, shell::MessageIcon::Information);

  const std::string bytes = readBytes(file("out.dbf"));
  // Searching the raw bytes finds the password in whatever column it might have landed, which a
  // check of the PASSWORD column alone would miss.
  EXPECT_EQ(bytes.find("s3cret!"), std::string::npos);
  // The mask must not be stored either, or a later load would take the asterisks for a real
  // password.
  EXPECT_EQ(bytes.find("********"), std::string::npos);
  // The save writes under a staged name and swaps it in, so a finished save leaves no staged file
  // behind.
  EXPECT_FALSE(fs::exists(table::stagedName(file("out.dbf"))));

  // Opened read-only so that the inspection cannot change the file that is saved over again below.
  auto t = table::Table::open(file("out.dbf"), table::OpenOptions{.readOnly = true});
  ASSERT_TRUE(t.isOk()) << t.status().message();
  const char* names[] = {"DATASOURCE", "USERID", "ENGINENAME", "CONNSTRING", "ENGINE", "PASSWORD"};
  const int widths[] = {50, 30, 20, 250, 1, 30};
  // Asserted before the loop, because the loop indexes six fields and would run past the end of a
  // shorter table.
  ASSERT_EQ((*t)->fieldCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ((*t)->fields()[static_cast<std::size_t>(i)].name, names[i]);
    EXPECT_EQ((*t)->fields()[static_cast<std::size_t>(i)].type, table::FieldType::Character);
    EXPECT_EQ((*t)->fields()[static_cast<std::size_t>(i)].width, widths[i]);
  }
  ASSERT_EQ((*t)->recordCount(), 2u);
  // Character fields are padded with blanks to their width, so the padding is stripped before
  // comparing: "scott" comes back as 30 characters.
  auto text = [&](table::RecordNumber rec, int field) {
    std::string v = (*t)->value(rec, field)->text();
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  EXPECT_EQ(text(1, 0), "qm_secure");
  EXPECT_EQ(text(1, 1), "scott");
  EXPECT_EQ(text(1, 2), "Oracle");
  // The 559-character string exceeds the 250 of CONNSTRING. The row has a data source name to
  // reconnect by, so the string is left blank and the row is kept.
  EXPECT_EQ(text(1, 3), "");
  EXPECT_EQ(text(1, 4), "O");
  EXPECT_EQ(text(1, 5), "");
  EXPECT_EQ(text(2, 0), "U N N A M E D");
  // The connection was opened with a password in its string, and what is stored equals the string
  // built without one.
  EXPECT_EQ(text(2, 3), driverString("plain"));
  EXPECT_EQ(text(2, 5), "");
  // Closed before the next save, which replaces this same file.
  ASSERT_TRUE((*t)->close().isOk());

  // Saved again (now also from the saved list): no duplicates.
  desk.answerPicker(file("out.dbf"));
  ASSERT_TRUE(saveconnections(saved));
  EXPECT_EQ(desk.lastMessage(), "Parameters of 2 connections saved.");
  // The first save also put the two connections into saved. The second therefore meets each of
  // them twice, once open and once saved, and still ends with two rows.
  EXPECT_EQ(saved.rows.size(), 2u);
}

TEST_F(SavedTest, LoadMergesWithoutDuplicatesAndKeepsAForeignPasswordForUseOnly) {
  // The values run in the order data source, user, engine name, connect string, engine code,
  // password. One row has its password in the column, the other inside the string.
  writeFile(file("a.dbf"), {{"one", "u1", "Oracle", "", "O", "pw1"},
                            {"two", "", "MySQL", driverString("plain", "pw2"), "M", ""}});
  // The second pass loads the same file again, so both rows are already present and the count must
  // stay at two.
  for (int i = 0; i < 2; ++i) {
    desk.answerPicker(file("a.dbf"));
    EXPECT_TRUE(loadconnections(saved));
  }
  ASSERT_EQ(saved.rows.size(), 2u);
  EXPECT_EQ(desk.pickers[0].title, "Load Connections");
  EXPECT_EQ(desk.pickers[0].filter, "Table (*.dbf)");
  EXPECT_EQ(desk.pickers[0].buttonText, "OK");
  // The file writer keeps a password it is given, as this row shows. Dropping passwords is
  // therefore the work of saveconnections, checked on b.dbf below.
  EXPECT_EQ(saved.rows[0].password, "pw1");

  ConnectionParameters parameters;
  frmManageSavedConnections form(saved, parameters, false);
  const auto shown = form.gridRows();
  // The grid shows a masked copy of the string, while the row in saved still holds what is needed
  // to connect.
  EXPECT_EQ(shown[1].connstring.find("pw2"), std::string::npos);

  desk.answerPicker(file("b.dbf"));
  ASSERT_TRUE(saveconnections(saved));
  const std::string bytes = readBytes(file("b.dbf"));
  EXPECT_EQ(bytes.find("pw1"), std::string::npos);
  EXPECT_EQ(bytes.find("pw2"), std::string::npos);
  EXPECT_EQ(saved.rows[0].password, "pw1");  // still usable in this run
}

TEST_F(SavedTest, SaveRefusesATableThatIsNotOursAndChangesNothing) {
  open("qm_plain", "");
  const std::string customers = file("customers.dbf");
  {
    auto t = table::Table::create(customers, {table::makeField("NAME", table::FieldType::Character, 20)});
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->appendRow({tabula::Value::character("Ada")}).isOk());
    ASSERT_TRUE((*t)->close().isOk());
  }
  // The whole file is kept in memory so that a refused save can be shown to have changed no byte
  // of it.
  const std::string before = readBytes(customers);
  saved.rows.push_back({"kept", "", "Oracle", "", "O", ""});
  desk.answerPicker(customers);
  EXPECT_FALSE(saveconnections(saved));
  EXPECT_EQ(desk.lastMessage(), "Unable to Save Connectionsto file Customers.Dbf.");
  EXPECT_EQ(desk.messages.back().caption, "Save Connections Parameters");
  EXPECT_EQ(readBytes(customers), before);
  EXPECT_EQ(saved.rows.size(), 1u);  // the open connection was not merged

  // Our own layout with an index beside it is refused too.
  writeFile(file("indexed.dbf"), {});
  // The content is irrelevant, since an index of the same base name is enough for the refusal. The
  // temporary stream closes at the end of the statement, so the file is there before the save
  // looks.
  std::ofstream(file("indexed.cdx")) << "x";
  desk.answerPicker(file("indexed.dbf"));
  EXPECT_FALSE(saveconnections(saved));
}

TEST_F(SavedTest, AFailedWriteLeavesTheOldFileAndTheListAsTheyWere) {
  writeFile(file("old.dbf"), {{"old", "", "Oracle", "", "O", ""}});
  const std::string before = readBytes(file("old.dbf"));
  open("qm_plain", "");
  // This row makes the write fail after the target has been accepted as a saved-connections table,
  // a later stage than the refusal in the previous test.
  saved.rows.push_back({"\u65e5\u672c", "", "Oracle", "", "O", ""});  // not in the file's code page
  desk.answerPicker(file("old.dbf"));
  EXPECT_FALSE(saveconnections(saved));
  EXPECT_EQ(desk.lastMessage(), "Unable to Save Connectionsto file Old.Dbf.");
  EXPECT_EQ(readBytes(file("old.dbf")), before);
  EXPECT_FALSE(fs::exists(table::stagedName(file("old.dbf"))));
  // Still only the row pushed above: the open connection is merged into the list only when the
  // write succeeds.
  EXPECT_EQ(saved.rows.size(), 1u);

  desk.cancelPicker();  // no choice: nothing written, nothing said
  EXPECT_FALSE(saveconnections(saved));
  // The one message is from the failed write, so the cancelled picker added none.
  EXPECT_EQ(desk.messages.size(), 1u);
}

TEST_F(SavedTest, ASaveCutShortIsCompletedWhenTheFileIsNextRead) {
  const std::string path = file("Quillmoss_Connections.Dbf");
  const std::string staged = table::stagedName(path);
  writeFile(staged, {{"staged", "", "Oracle", "", "O", ""}});
  // Clears a marker if one is there, so that the marker found later comes from the interrupted
  // swap. Removing a file that does not exist is not an error.
  fs::remove(staged + ".commit");
  // The swap stops right after its marker was written, as a killed process would.
  try {
    (void)table::commitFiles(path, {table::FileMove{staged, path}}, [](int step) {
      // Throwing from the step callback leaves commitFiles at step 1, before the staged file has
      // been moved to its final name.
      if (step == 1) throw std::runtime_error("cut short");
    });
  } catch (const std::runtime_error&) {
  }
  // With no file under the final name, the row loaded next can only come from completing the swap.
  ASSERT_FALSE(fs::exists(path));
  loaddefaultconnections(saved);
  ASSERT_EQ(saved.rows.size(), 1u);
  EXPECT_EQ(saved.rows[0].datasource, "staged");
  EXPECT_FALSE(fs::exists(staged));
}

TEST_F(SavedTest, ValuesThatDoNotFitAreLeftOutAndNamed) {
  // The 300 filler characters alone exceed the 250 of CONNSTRING. Unlike qm_secure above, this
  // connection has no data source name to fall back on, so the row cannot be kept.
  open("", "", driverString("plain") + ";EXTRA=" + std::string(300, 'x'));
  // One character more than the 30 that USERID holds.
  saved.rows.push_back({"longuser", std::string(31, 'u'), "Oracle", "", "O", ""});
  saved.rows.push_back({"fine", "", "Oracle", "", "O", ""});
  desk.answerPicker(file("out.dbf"));
  // Leaving rows out still counts as success; the message names them so that the user knows.
  ASSERT_TRUE(saveconnections(saved));
  EXPECT_EQ(desk.lastMessage(),
            "Parameters of 1 connections saved.\r\rNot saved, a value too long for its field: longuser, U N N A M E D.");
  auto rows = readconnectionsfile(file("out.dbf"));
  ASSERT_TRUE(rows.isOk());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].datasource, "fine");
}

TEST_F(SavedTest, CountsAreWhole) {
  // A thousand rows is the smallest count that needs a grouping comma in the message.
  for (int i = 0; i < 1000; ++i) saved.rows.push_back({"ds" + std::to_string(i), "", "Oracle", "", "O", ""});
  desk.answerPicker(file("many.dbf"));
  ASSERT_TRUE(saveconnections(saved));
  EXPECT_EQ(desk.lastMessage(), "Parameters of 1,000 connections saved.");
}

TEST_F(SavedTest, LoadRefusesForeignAndDamagedFilesAndMergesNothing) {
  {
    // The single column has the right name, type and width, but the other five are absent, so a
    // matching first field is not enough.
    auto t = table::Table::create(file("customers.dbf"), {table::makeField("DATASOURCE", table::FieldType::Character, 50)});
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->close().isOk());
  }
  std::ofstream(file("junk.dbf")) << "not a table at all";
  saved.rows.push_back({"kept", "", "Oracle", "", "O", ""});
  for (const char* name : {"customers.dbf", "junk.dbf"}) {
    desk.answerPicker(file(name));
    EXPECT_FALSE(loadconnections(saved));
    EXPECT_EQ(desk.messages.back().caption, "Load Connections");
  }
  EXPECT_EQ(desk.messages[0].text, "Unable to load Connections Parameters from file Customers.Dbf.");
  EXPECT_EQ(desk.messages[1].text, "Unable to load Connections Parameters from file Junk.Dbf.");
  EXPECT_EQ(saved.rows.size(), 1u);
  desk.cancelPicker();
  // Cancelling a load returns true, whereas cancelling a save returns false, so callers cannot
  // treat the two results alike.
  EXPECT_TRUE(loadconnections(saved));
  EXPECT_EQ(desk.messages.size(), 2u);
}

TEST_F(SavedTest, DialogConnectsEditsAndDeletes) {
  saved.rows.push_back({"qm_secure", "scott", "Oracle", "", "O", "s3cret!"});
  // Neither the engine name nor the code Z is known, and the password is inside the string; the
  // engine check and the masked edit below rely on this row.
  saved.rows.push_back({"odd", "", "Nonsense", driverString("plain", "pw9"), "Z", ""});
  saved.rows.push_back({"qm_plain", "", "Old Name", "", "O", ""});
  ConnectionParameters parameters;
  // The handler runs when managesavedconnections opens the form at the end of the test. Inside it,
  // a handler for a nested form must be queued before the button that opens that form.
  desk.onForm<frmManageSavedConnections>([&](frmManageSavedConnections& f) {
    EXPECT_EQ(f.ccaption, "Saved Connections Manager");
    // A saved password pre-fills the box; data source mode without a string.
    desk.onForm<frmOpenNewConnection>([](frmOpenNewConnection& n) {
      EXPECT_EQ(n.txtpassword, "s3cret!");
      EXPECT_FALSE(n.chkconnstring);
      EXPECT_EQ(n.txtengine, "Oracle");
      n.cmdconnect();
    });
    f.cmdconnect();
    EXPECT_TRUE(f.connected());
    EXPECT_EQ(shell::globals().gsqlconnections, 1);
    EXPECT_EQ(shell::globals().gsqldatasource, "qm_secure");

    // An engine name no longer in the list still connects with its code.
    f.setGridCurrent(2);
    desk.onForm<frmOpenNewConnection>([](frmOpenNewConnection& n) { n.cmdconnect(); });
    f.cmdconnect();
    EXPECT_EQ(shell::globals().gsqlconnections, 2);
    EXPECT_EQ(shell::globals().gsqlengine, "O");
    EXPECT_EQ(shell::globals().gsqlenginename, "Old Name");
    // Drops qm_plain, leaving two rows for the two deletions at the end.
    saved.rows.pop_back();

    // An engine code outside the table: no engine chosen.
    f.setGridCurrent(1);
    desk.onForm<frmOpenNewConnection>([](frmOpenNewConnection& n) {
      EXPECT_EQ(n.txtengine, "");
      EXPECT_TRUE(n.chkconnstring);
      n.typed();
      n.cmdconnect();
      // The missing engine is reported and the dialog stays open for a correction.
      EXPECT_FALSE(n.released());
    });
    f.cmdconnect();
    EXPECT_EQ(desk.lastMessage(), "You must specify the SQL Engine to be used.");

    // Edit: shown masked; applied unchanged, the password stays.
    desk.onForm<frmEditConnectionString>([](frmEditConnectionString& e) {
      EXPECT_EQ(e.ccaption, "Edit Connection String");
      EXPECT_EQ(e.edtconnstring.find("pw9"), std::string::npos);
      EXPECT_FALSE(e.applyEnabled());
      // The line break checks that breaks are removed on applying: ";\r\nX=1;" is stored as
      // ";X=1;".
      e.edtconnstring += ";\r\nX=1;";
      e.typed();
      e.cmdapply();
    });
    f.cmdedit();
    // The edit was made on the masked text, yet the stored string has the real password again.
    EXPECT_EQ(saved.rows[1].connstring, driverString("plain", "pw9") + ";X=1;");
    desk.onForm<frmEditConnectionString>([](frmEditConnectionString& e) { e.cmdcancel(); });
    f.cmdedit();
    EXPECT_EQ(saved.rows[1].connstring, driverString("plain", "pw9") + ";X=1;");

    f.setGridCurrent(0);
    f.cmdedit();
    EXPECT_EQ(desk.lastMessage(), "There is no connection string to be edited.");
    EXPECT_EQ(desk.messages.back().caption, "Saved Connections Manager");

    f.cmddelete();
    // The second deletion empties the list, which disables the buttons that need a current row but
    // leaves saving possible.
    f.cmddelete();
    EXPECT_FALSE(f.connectEnabled());
    EXPECT_FALSE(f.editEnabled());
    EXPECT_FALSE(f.deleteEnabled());
    EXPECT_TRUE(f.saveEnabled());
  });
  EXPECT_TRUE(managesavedconnections(saved, parameters));
}

TEST_F(SavedTest, TheDemoDatabaseIsOfferedAtFirstStartAndWrittenOnlyOnSave) {
  const std::string demo = file("quillmoss-demo.sqlite");
  std::ofstream(demo) << "";
  setdemodatabasepath(demo);
  loaddefaultconnections(saved);
  ASSERT_EQ(saved.rows.size(), 1u);
  EXPECT_EQ(saved.rows[0].datasource, "QuillmossDemo");
  EXPECT_EQ(saved.rows[0].enginename, "SQLite");
  EXPECT_EQ(saved.rows[0].engine, "L");
  EXPECT_EQ(saved.rows[0].connstring, "DRIVER={SQLite3};Database=" + demo);
  EXPECT_FALSE(fs::exists(file("Quillmoss_Connections.Dbf")));

  // The native tables beside it: a second row, through the Quillmoss Tables driver.
  fs::create_directories(file("tables"));
  loaddefaultconnections(saved);
  ASSERT_EQ(saved.rows.size(), 2u);
  EXPECT_EQ(saved.rows[1].datasource, "QuillmossTables");
  EXPECT_EQ(saved.rows[1].enginename, "Tabula");
  EXPECT_EQ(saved.rows[1].engine, "V");
  EXPECT_EQ(saved.rows[1].connstring, "DRIVER={Quillmoss Tables};Database=" + file("tables"));

  // With the file there, the file's rows are the list.
  writeFile(file("Quillmoss_Connections.Dbf"), {{"mine", "", "Oracle", "", "O", ""}});
  loaddefaultconnections(saved);
  ASSERT_EQ(saved.rows.size(), 1u);
  EXPECT_EQ(saved.rows[0].datasource, "mine");
}

}  // namespace
}  // namespace odbc

#endif  // QM_ODBC_TEST_DRIVER
