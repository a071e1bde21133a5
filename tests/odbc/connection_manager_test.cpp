// The connection manager headless: connecting by data source name, by string
// and through the chooser on the project's test driver, the exact messages,
// switching and closing connections.
#include "odbc/connection_manager.h"

#include <gtest/gtest.h>

#include "manager_support.h"
#include "odbc/data_source_chooser.h"
#include "shell/main_menu.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/handles.h"

namespace odbc {
namespace {

using testsupport::ScriptedDesktop;

// ---- connection strings ------------------------------------------------------

struct DsnCase {
  // The raw connection string handed to dataSourceOf.
  const char* text;
  // The expected name, or an empty string when no key is exactly DSN.
  const char* dsn;
};
class DataSourceOf : public ::testing::TestWithParam<DsnCase> {};
// The key has to match as a whole, so a key that merely ends in DSN does not count.
// FILEDSN=/etc/x.dsn;DSN=real skips the first pair and yields "real", while SAVEDSN or ODSN on
// their own yield an empty string.
TEST_P(DataSourceOf, IsTheValueOfTheKeyItself) { EXPECT_EQ(dataSourceOf(GetParam().text), GetParam().dsn); }
// The last two cases cover the value itself. In DSN={a;b} the semicolon belongs to the value and
// the braces come off, giving "a;b"; blanks around both key and value are dropped, giving
// "spaced".
INSTANTIATE_TEST_SUITE_P(Strings, DataSourceOf,
                         ::testing::Values(DsnCase{"DSN=sales;UID=a", "sales"},
                                           DsnCase{"FILEDSN=/etc/x.dsn;DSN=real", "real"},
                                           DsnCase{"SAVEDSN=/tmp/s.dsn;DRIVER={SQLite3}", ""},
                                           DsnCase{"DRIVER={x};ODSN=1", ""},
                                           DsnCase{"DSN={a;b};UID=c", "a;b"},
                                           DsnCase{"UID=u; DSN = spaced ;", "spaced"}));

struct FormatCase {
  // A connection string as it would be stored or typed.
  const char* text;
  // The same string as an edit box would show it, with CR LF after each separator.
  const char* shown;
};
class Reformat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(Reformat, SplitsOnlyOutsideBraces) {
  EXPECT_EQ(reformatconnectionstring(GetParam().text), GetParam().shown);
}
// A run of semicolons counts as one separator, so "DSN=a;;UID=b;" becomes two lines and the final
// semicolon still gets its line break. Outer blanks are trimmed. Inside braces nothing is split,
// and "}}" is a brace within the value: in {a}};b} the value ends at the last brace, not before
// ";b".
INSTANTIATE_TEST_SUITE_P(Strings, Reformat,
                         ::testing::Values(FormatCase{"DSN=a;;UID=b;", "DSN=a;\r\nUID=b;\r\n"},
                                           FormatCase{"  DSN=a;;;UID=b  ", "DSN=a;\r\nUID=b"},
                                           FormatCase{"EXTRA={a;;b};X=1", "EXTRA={a;;b};\r\nX=1"},
                                           FormatCase{"EXTRA={a}};b};X=1", "EXTRA={a}};b};\r\nX=1"}));

TEST(ConnectionStrings, MaskedErrorTextHidesPasswordsAndTheTypedOne) {
  // With no typed password given, masking rests on the PWD key alone. It is found in either letter
  // case and in the middle of a sentence, and a braced value is replaced whole, so {p;q} leaves no
  // "q}" behind.
  EXPECT_EQ(maskederrortext("bad string DSN=x;PWD=abc;UID=u and pwd={p;q} too", ""),
            "bad string DSN=x;PWD=********;UID=u and pwd=******** too");
  // Here no PWD key exists; the typed password is replaced wherever it occurs, twice in this text.
  EXPECT_EQ(maskederrortext("user scott tried s3cret! twice: s3cret!", "s3cret!"),
            "user scott tried ******** twice: ********");
  // A text with neither a PWD key nor the typed password comes back unchanged.
  EXPECT_EQ(maskederrortext("[unixODBC]Data source name not found", "x!"), "[unixODBC]Data source name not found");
}

TEST(ConnectionStrings, AnUnchangedMaskKeepsTheOriginalPassword) {
  // The password holds a semicolon, so its braces must survive the round trip or the string would
  // split into different pairs.
  const std::string original = "DSN=a;PWD={se;cret};UID=u";
  EXPECT_EQ(maskedconnectionstring(original), "DSN=a;PWD=********;UID=u");
  // A value still equal to the mask means the user left it alone, so the original password goes
  // back in, braces included. The other edits, here the DSN changed from a to b, are kept.
  EXPECT_EQ(unmaskedconnectionstring("DSN=b;PWD=********;UID=u", original), "DSN=b;PWD={se;cret};UID=u");
  // Anything other than the mask is a newly typed password and wins over the original.
  EXPECT_EQ(unmaskedconnectionstring("DSN=b;PWD=new;UID=u", original), "DSN=b;PWD=new;UID=u");
}

TEST(ConnectionStrings, SqliteStringsNeverCreateADatabase) {
  // The pair is appended at the end with its own separator, and just for the SQLite driver.
  EXPECT_EQ(withoutcreatingdatabase("DRIVER={SQLite3};Database=/x.db"), "DRIVER={SQLite3};Database=/x.db;NoCreat=1");
  // A setting already present is respected even when it is 0 and written in lower case; adding a
  // second one would leave two contradicting pairs.
  EXPECT_EQ(withoutcreatingdatabase("DRIVER={SQLite3};Database=/x.db;nocreat=0"),
            "DRIVER={SQLite3};Database=/x.db;nocreat=0");
  EXPECT_EQ(withoutcreatingdatabase("DRIVER={PostgreSQL Unicode};DATABASE=x"), "DRIVER={PostgreSQL Unicode};DATABASE=x");
}

#ifdef QM_ODBC_TEST_DRIVER

using ManagerTest = testing::ManagerTest;

// Parameters as the dialog would fill them with both boxes ticked. The two flags decide whether
// the user id and password are handed over at all, so a test that clears one changes what the
// driver receives.
ConnectionParameters dsnParameters(const std::string& dsn, const std::string& password) {
  ConnectionParameters p;
  p.datasource = dsn;
  p.userid = "scott";
  p.password = password;
  p.enginename = "Oracle";
  p.engine = "O";
  p.hasuserid = p.haspassword = true;
  return p;
}

// ---- connecting ---------------------------------------------------------------

TEST_F(ManagerTest, ByDataSourceNameKeepsTheDriversStringAndMasksItInTheRegistry) {
  ConnectionParameters p = dsnParameters("qm_secure", "s3cret!");
  // The connect functions return true for failure, hence ASSERT_FALSE for a connection that must
  // succeed. On failure the last message is printed as the reason.
  ASSERT_FALSE(connecttodsn(p)) << desk.lastMessage();
  // Two status bar events are expected: the text shown before the attempt and the clearing after
  // it.
  ASSERT_EQ(desk.status.size(), 2u);
  EXPECT_EQ(desk.status[0].text, "Connecting to Data Source [qm_secure - Oracle]...");
  EXPECT_TRUE(desk.status[1].clear);
  EXPECT_GT(p.handle, 0);
  EXPECT_TRUE(p.bydatasource);
  // The password has 7 characters, so the expected length is 559 + 7 - 5 = 561. The 8 character
  // mask would give 562, so this also tells that p still carries the real password at this point.
  EXPECT_EQ(p.connectstring.size(), 559u + std::string("s3cret!").size() - 5);
  auto* c = tabula::odbc::connectionOf(p.handle);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->property("QueryTimeOut")->num(), 300);
  EXPECT_EQ(c->property("Transactions")->num(), 1);
  // Masking shows from here on: the row built from p and the global string of the active
  // connection must both be free of the password.
  addtabconnection(newconnectionof(p));
  const ConnectionRow& row = gsqltabconnectds()[0];
  EXPECT_EQ(row.sqlconnectstring.find("s3cret!"), std::string::npos);
  EXPECT_NE(row.sqlconnectstring.find("PWD=********"), std::string::npos);
  EXPECT_EQ(shell::globals().gsqlconnectstring.find("s3cret!"), std::string::npos);
}

struct FailureCase {
  // Becomes the suffix of the test name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Picks the route: connecttoconnectstr when true, connecttodsn when false.
  bool byString;
  const char* target;  // data source name or fixture
  const char* expected;  // the message; "*" stands for the driver manager's own text
};
class ConnectFailures : public ManagerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFailures, ShowTheGivenTextWithoutThePassword) {
  // The wrong password is a distinctive text, so that searching the message for it cannot hit by
  // accident.
  ConnectionParameters p = dsnParameters(GetParam().target, "wr0ng-pw");
  bool failed;
  if (GetParam().byString) {
    p.connectstring = driverString(GetParam().target, "wr0ng-pw");
    failed = connecttoconnectstr(p);
  } else {
    failed = connecttodsn(p);
  }
  ASSERT_TRUE(failed);
  ASSERT_EQ(desk.messages.size(), 1u);
  const auto& m = desk.messages[0];
  EXPECT_EQ(m.caption, " New Connection");
  EXPECT_EQ(m.icon, shell::MessageIcon::Stop);
  std::string expected = GetParam().expected;
  // A trailing star marks a text that is compared as a prefix. It is cut off first, then the rest
  // must open the message and the driver manager's wording must follow somewhere. The masked texts
  // also contain stars but end in ")", so they take the exact comparison.
  if (expected.back() == '*') {
    expected.pop_back();
    EXPECT_EQ(m.text.substr(0, expected.size()), expected);
    EXPECT_NE(m.text.find("Data source name not found"), std::string::npos) << m.text;
  } else {
    EXPECT_EQ(m.text, expected);
  }
  EXPECT_EQ(m.text.find("wr0ng-pw"), std::string::npos);
  // A failed attempt leaves no handle behind, so there is nothing to release.
  EXPECT_EQ(p.handle, 0);
}

// Both routes and two kinds of failure are covered. The text differs by route: by name it quotes
// the data source in brackets, by string it does not. The message separator is two CR characters,
// without LF.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectFailures,
    ::testing::Values(
        FailureCase{"WrongPasswordByName", false, "qm_secure",
                    "Error 1045 trying to connect to [qm_secure].\r\rMessage: [Quillmoss Test]Access denied for "
                    "scott (tried PWD=********)"},
        FailureCase{"UnknownName", false, "qm_nosuch",
                    "Error 0000 trying to connect to [qm_nosuch].\r\rMessage: [unixODBC][Driver Manager]*"},
        FailureCase{"WrongPasswordByString", true, "secure",
                    "Error 1045 trying use supplyed Connection String.\r\rMessage: [Quillmoss Test]Access denied "
                    "for scott (tried PWD=********)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, WithoutTheUserIdBoxOnlyTheNameIsGiven) {
  ConnectionParameters p = dsnParameters("qm_secure", "s3cret!");
  p.hasuserid = false;  // the password typed is then not given either
  EXPECT_TRUE(connecttodsn(p));
  // The test driver repeats the password it was given. Nothing between "PWD=" and ")" shows that
  // an empty one arrived although s3cret! was typed.
  EXPECT_NE(desk.lastMessage().find("tried PWD=)"), std::string::npos) << desk.lastMessage();
}

TEST_F(ManagerTest, ByStringNamesTheRowFromItsDsnOrLeavesItUnnamed) {
  ConnectionParameters p = dsnParameters("", "");
  // Blanks at both ends must be trimmed, and the FILEDSN pair must not be taken for a data source
  // name.
  p.connectstring = "  " + driverString("plain") + ";FILEDSN=/nowhere.dsn  ";
  ASSERT_FALSE(connecttoconnectstr(p)) << desk.lastMessage();
  EXPECT_EQ(p.connectstring, driverString("plain") + ";FILEDSN=/nowhere.dsn");
  // The parameters keep an empty name; the placeholder checked below appears in the registry row
  // alone.
  EXPECT_EQ(p.datasource, "");
  addtabconnection(newconnectionof(p));
  EXPECT_EQ(gsqltabconnectds()[0].sqldatasource, "U N N A M E D");
}

TEST_F(ManagerTest, TheChooserConnectsWhatWasChosenAndACancelIsTheGivenError) {
  // Registers the chooser as the prompt of the shared ODBC environment. The script that follows
  // runs when connecttoselectdsn brings up the form.
  installdatasourcechooser();
  desk.onForm<frmSelectDataSource>([&](frmSelectDataSource& f) {
    // The list depends on the data sources set up on the machine, so the entry is looked up by its
    // connect string instead of by a fixed position.
    for (std::size_t i = 0; i < f.entries.size(); ++i)
      if (f.entries[i].connectString == "DSN=qm_plain") f.current = static_cast<int>(i);
    f.cmdok();
  });
  // The name "typed" must be replaced by the one picked in the chooser.
  ConnectionParameters p = dsnParameters("typed", "");
  ASSERT_FALSE(connecttoselectdsn(p)) << desk.lastMessage();
  EXPECT_EQ(p.datasource, "qm_plain");
  desk.onForm<frmSelectDataSource>([](frmSelectDataSource& f) { f.cmdcancel(); });
  // A cancel is reported like a failed connection: true comes back and the error text is shown,
  // with number 0000.
  EXPECT_TRUE(connecttoselectdsn(p));
  EXPECT_EQ(desk.lastMessage(),
            "Error 0000 trying to connect to selected Data Source.\r\rMessage: Connection cancelled: no data "
            "source was chosen");
  tabula::odbc::releaseHandle(p.handle);
  // The environment is a singleton that outlives the test, so the prompt has to be taken out again
  // or later tests would get the chooser too.
  tabula::odbc::Environment::instance().setDataSourcePrompt(nullptr);
}

// ---- closing ------------------------------------------------------------------

struct CloseCase {
  const char* name;
  const char* dsn;
  // Whether closeconnection is expected to succeed. Its result has the opposite sense of the
  // connect functions: true means closed.
  bool closes;
};
class Closing : public ManagerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, DisconnectsEvenAfterAFailedRollBack) {
  // Set before connecting, so that the connection is opened in manual transaction mode and closing
  // it involves a roll back.
  shell::globals().gsqltransproc = 2;
  ConnectionParameters p = dsnParameters(GetParam().dsn, "");
  ASSERT_FALSE(connecttodsn(p)) << desk.lastMessage();
  EXPECT_EQ(closeconnection(p.handle, GetParam().dsn), GetParam().closes);
  // Success is silent and the handle no longer resolves. On refusal one message names the data
  // source and the connection stays registered, so the test has to release it itself.
  if (GetParam().closes) {
    EXPECT_TRUE(desk.messages.empty());
    EXPECT_EQ(tabula::odbc::connectionOf(p.handle), nullptr);
  } else {
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].caption, "Connections Manager");
    EXPECT_EQ(desk.messages[0].text, std::string("Unable to close connection from ") + GetParam().dsn + ".");
    EXPECT_NE(tabula::odbc::connectionOf(p.handle), nullptr);
    tabula::odbc::releaseHandle(p.handle);
  }
}
// The dead link is expected to close just as quietly as the live one; the stuck one is the case
// where the disconnection itself is refused.
INSTANTIATE_TEST_SUITE_P(Links, Closing,
                         ::testing::Values(CloseCase{"Live", "qm_plain", true}, CloseCase{"Dead", "qm_dead", true},
                                           CloseCase{"Stuck", "qm_stuck", false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// ---- the dialogs --------------------------------------------------------------

// Scripts "Create a New Connection": data source mode on `dsn`, engine Oracle.
void connectByName(ScriptedDesktop& desk, const std::string& dsn) {
  // The name is captured by value because the script runs later, when the form opens, and by then
  // the caller's temporary string is gone.
  desk.onForm<frmOpenNewConnection>([dsn](frmOpenNewConnection& f) {
    f.chooseEngine(7);
    f.txtdatasource = dsn;
    f.txtuserid = "scott";
    // Assigning the fields does not update the buttons; typed() does, and without it Connect would
    // still be disabled and cmdconnect would do nothing.
    f.typed();
    f.cmdconnect();
  });
}

TEST_F(ManagerTest, OpenDialogModesAndItsRefusals) {
  ConnectionParameters p;
  frmOpenNewConnection f(p, false);
  EXPECT_EQ(f.ccaption, "Create a New Connection");
  // Connect needs a data source name in this mode, and none has been entered yet.
  EXPECT_FALSE(f.connectEnabled());
  EXPECT_TRUE(f.selectdsnEnabled());
  f.txtdatasource = "qm_plain";
  f.typed();
  EXPECT_TRUE(f.connectEnabled());
  // The button is enabled by the name alone; the engine is checked on the click. The refusal shows
  // a message under the form's caption and moves the focus to the missing field.
  f.cmdconnect();
  EXPECT_EQ(desk.lastMessage(), "You must specify the SQL Engine to be used.");
  EXPECT_EQ(desk.messages.back().caption, "Create a New Connection");
  EXPECT_EQ(f.focus, "cboengine");
  f.chooseEngine(9);
  EXPECT_EQ(f.txtengine, "SQLite");
  // The form writes the choice straight into the caller's parameters, before anything is
  // connected.
  EXPECT_EQ(p.engine, "L");
  // The two modes exclude each other. Switching to string mode unticks the boxes and disables the
  // name controls, and Connect goes off again because the string is still empty.
  f.setConnStringMode(true);
  EXPECT_FALSE(f.chkuserid);
  EXPECT_FALSE(f.checkboxesEnabled());
  EXPECT_FALSE(f.datasourceEnabled());
  EXPECT_FALSE(f.selectdsnEnabled());
  EXPECT_TRUE(f.connstringEnabled());
  EXPECT_FALSE(f.connectEnabled());
  EXPECT_EQ(f.focus, "edtconnstring");
  // Switching back ticks both boxes again, and Connect is enabled at once since the name
  // "qm_plain" was kept.
  f.setConnStringMode(false);
  EXPECT_TRUE(f.chkuserid);
  EXPECT_TRUE(f.chkpassword);
  EXPECT_TRUE(f.connectEnabled());
  EXPECT_FALSE(f.released());
}

TEST_F(ManagerTest, AStringWithAPasswordOpensMaskedAndConnectsWithTheOriginal) {
  // The password contains an equals sign, so both the fixture file and the connection string have
  // to split at the first one.
  fixture("locked", "[connect]\ndbms: Oracle\npassword: pa=ss\n");
  ConnectionParameters p;
  p.engine = "O";
  p.enginename = "Oracle";
  p.connectstring = driverString("locked", "pa=ss");
  // A connection string in the parameters makes the form open in string mode, with the mask in
  // place of the password.
  frmOpenNewConnection f(p, false);
  EXPECT_TRUE(f.chkconnstring);
  EXPECT_EQ(f.edtconnstring.find("pa=ss"), std::string::npos);
  f.cmdconnect();  // enabled at opening only with a data source name
  EXPECT_FALSE(f.released());
  f.typed();
  f.cmdconnect();
  EXPECT_TRUE(f.connected()) << desk.lastMessage();
  // The box held the mask, yet the connection succeeded and p has the real password: the mask was
  // replaced with the original before connecting.
  EXPECT_EQ(p.connectstring, driverString("locked", "pa=ss"));
  tabula::odbc::releaseHandle(p.handle);
}

TEST_F(ManagerTest, ManagerConnectsSwitchesAndClosesAskingPerConnection) {
  shell::globals().gsqltransproc = 2;
  // The script runs while connectionmanager() shows the form, further down. Scripts for the nested
  // dialogs must be registered before the button that opens them is pressed.
  desk.onForm<frmConnectionManager>([&](frmConnectionManager& m) {
    EXPECT_EQ(m.ccaption, "Connections Manager");
    EXPECT_TRUE(m.newEnabled());
    EXPECT_TRUE(m.manageEnabled());
    EXPECT_FALSE(m.closeEnabled());
    EXPECT_FALSE(m.selectEnabled());
    EXPECT_FALSE(m.connstringEnabled());
    EXPECT_FALSE(m.tablesEnabled());
    EXPECT_FALSE(m.execsqlEnabled());
    connectByName(desk, "qm_plain");
    m.cmdnew();
    shell::globals().gsqlhasupdatecmds = true;  // work pending on the first connection
    connectByName(desk, "qm_dead");
    m.cmdnew();
    ASSERT_EQ(m.gridRows().size(), 2u);
    // The newest connection becomes both the highlighted row and the active one; the first loses
    // its "Selected" status.
    EXPECT_EQ(m.gridCurrent(), 1);
    EXPECT_EQ(m.gridRows()[0].sqlstatus, "");
    EXPECT_EQ(m.gridRows()[1].sqlstatus, "Selected");
    // The pending work flag describes the active connection. Opening the second put the first
    // one's true aside with its row and started the new one at false.
    EXPECT_FALSE(shell::globals().gsqlhasupdatecmds);
    EXPECT_FALSE(m.selectEnabled());
    EXPECT_TRUE(m.closeEnabled());
    EXPECT_FALSE(m.tablesEnabled());  // no remote table list in the program yet

    // Closing the first (not the active one) asks: its own work is pending.
    m.setGridCurrent(0);
    // Moving the highlight does not switch connections, so Select is now available for a row that
    // is not active.
    EXPECT_TRUE(m.selectEnabled());
    // Answers are queued ahead, because the question is asked and answered inside cmdclose.
    desk.answer(shell::MessageAnswer::No);
    m.cmdclose();
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].caption, " Close Connection");
    EXPECT_EQ(desk.messages[0].text,
              "CAUTION: any uncommited transactions issued during this session will \rbe rolled back.\r\r"
              "Proceed with disconnection ?");
    EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::YesNo);
    // The second button, No, is the default, so pressing Enter by mistake keeps the connection.
    EXPECT_EQ(desk.messages[0].defaultButton, 2);
    EXPECT_EQ(m.gridRows().size(), 2u);

    // Select it: its flag comes back as the live one.
    m.cmdselect();
    EXPECT_EQ(shell::globals().gsqldatasource, "qm_plain");
    EXPECT_TRUE(shell::globals().gsqlhasupdatecmds);
    EXPECT_FALSE(m.selectEnabled());

    // The other one has nothing pending: closed without a question.
    m.setGridCurrent(1);
    m.cmdclose();
    // Still the one message from before: a connection without pending work is closed without
    // asking.
    EXPECT_EQ(desk.messages.size(), 1u);
    ASSERT_EQ(m.gridRows().size(), 1u);
    // Closing the other row leaves the active connection as it was.
    EXPECT_EQ(shell::globals().gsqldatasource, "qm_plain");

    // The remaining connection has its flag back, so this close asks again, and Yes lets it
    // through.
    desk.answer(shell::MessageAnswer::Yes);
    m.cmdclose();
    EXPECT_EQ(desk.messages.size(), 2u);
    EXPECT_TRUE(m.gridRows().empty());
    EXPECT_EQ(shell::globals().gsqlconnections, 0);
    EXPECT_FALSE(m.closeEnabled());
  });
  connectionmanager();
  // The manager plus one new connection dialog for each of the two connections.
  ASSERT_EQ(desk.forms.size(), 3u);
  EXPECT_EQ(desk.forms[0].className, "frmConnectionManager");
  EXPECT_EQ(desk.forms[1].className, "frmOpenNewConnection");
  EXPECT_TRUE(shell::globals().gmenusenabled);
  EXPECT_FALSE(CurConnectDS().has_value());
}

TEST_F(ManagerTest, TablesAndExecSqlFollowTheirDialogsAndTheMenuVariantsPads) {
  int tables = 0;
  // An entry is enabled by having a dialog in this table as well as a connection. The counter
  // stands in for the real table list.
  shell::dialogTable().add(shell::kRemoteShowTableList, [&](const std::string&) { ++tables; });
  shell::globals().gformshavemenus = true;
  shell::globals().gshowmenubuttons = true;
  desk.onForm<frmConnectionManager>([&](frmConnectionManager& m) {
    EXPECT_EQ(m.className(), "frmConnectionManagerM");
    auto menu = m.formMenu();
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].prompt, "Show Buttons");
    EXPECT_EQ(menu[1].prompt, "Actions");
    EXPECT_EQ(menu[1].popup.size(), 11u);
    EXPECT_EQ(menu[1].popup[0].prompt, "New Connection");
    EXPECT_EQ(menu[1].popup[10].prompt, "Exit");
    EXPECT_EQ(menu[2].prompt, "New");
    EXPECT_EQ(menu[3].prompt, "Tables");
    EXPECT_EQ(menu[4].prompt, "Execute SQL");
    EXPECT_EQ(menu[5].prompt, "Exit");
    EXPECT_FALSE(menu[3].isEnabled());
    EXPECT_FALSE(menu[4].isEnabled());
    connectByName(desk, "qm_plain");
    m.cmdnew();
    // The same menu items are asked again after connecting: their state is worked out at each
    // call, not fixed when the menu was built.
    EXPECT_TRUE(menu[3].isEnabled());
    EXPECT_FALSE(menu[4].isEnabled());  // no SQL command window yet
    m.cmdtables();
    // Nothing is registered for this one, so the call must pass without effect.
    m.cmdexecsql();
  });
  connectionmanager();
  // The main menu's remote entries follow the same rule once the manager closes.
  const auto menu = shell::buildMainMenuModel(shell::MenuLanguage::English);
  const shell::MenuItem* odbcPad = shell::findByPrompt(menu.pads, " ODBC Connection ");
  ASSERT_NE(odbcPad, nullptr);
  EXPECT_TRUE(shell::findByPrompt(odbcPad->popup, "  List of Available Tables   ")->isEnabled());
  EXPECT_FALSE(shell::findByPrompt(odbcPad->popup, "  Execute SQL Commands       ")->isEnabled());
  // The registered function refers to the local counter and the table outlives the test, so the
  // entry must go before returning. The two menu flags are global too and are put back.
  shell::dialogTable().remove(shell::kRemoteShowTableList);
  shell::globals().gformshavemenus = false;
  shell::globals().gshowmenubuttons = false;
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(desk.forms[1].className, "frmOpenNewConnectionM");
}

TEST_F(ManagerTest, TheViewerShowsTheRowsStringMaskedOnePartPerLine) {
  desk.onForm<frmConnectionManager>([&](frmConnectionManager& m) {
    desk.onForm<frmOpenNewConnection>([&](frmOpenNewConnection& f) {
      f.chooseEngine(7);
      f.setConnStringMode(true);
      // The double semicolon outside the braces must collapse to one line break, while the one
      // inside X={a;;b} stays.
      f.edtconnstring = driverString("plain", "hidden!") + ";;X={a;;b}";
      f.typed();
      f.cmdconnect();
    });
    m.cmdnew();
    desk.onForm<frmShowConnectionString>([&](frmShowConnectionString& v) {
      EXPECT_EQ(v.ccaption, "Connection String");
      EXPECT_EQ(v.edtconnstring, std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";\r\nFIXTURE=" +
                                     sharedFixture("plain") + ";\r\nUID=scott;\r\nPWD=********;\r\nX={a;;b}");
    });
    m.cmdconnstring();
  });
  connectionmanager();
  EXPECT_EQ(desk.forms.size(), 3u);
}

#endif  // QM_ODBC_TEST_DRIVER

}  // namespace
}  // namespace odbc
