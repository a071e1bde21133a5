// The language's input and interactive table statements in the desktop:
// ACCEPT and INPUT through the input box, BROWSE, EDIT, APPEND and MODIFY
// STRUCTURE opening the workbench's windows over the session's work area,
// the run waiting for them.

#include "console/session.h"
#include "local/browse_and_modify.h"
#include "local/register_procedures.h"
#include "local/table_designer.h"
#include "session_test_support.h"
#include "shell/language_tables.h"

namespace {

using consoletest::ConsoleTest;
namespace fs = std::filesystem;

class LanguageDesktop : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    local::registerLanguageTables();
  }
  void TearDown() override {
    shell::setLanguageTables(nullptr);
    ConsoleTest::TearDown();
  }
  // Runs `text` after making a table of three people; the errors' texts.
  void run(const std::string& text) {
    const std::string program = "CREATE TABLE \"" + path("club") + "\" (name C(10), age N(3))\n" +
                                "INSERT INTO club VALUES ('Ada', 36)\nINSERT INTO club VALUES ('Bo', 25)\n"
                                "INSERT INTO club VALUES ('Cy', 41)\n" + text;
    errors.clear();
    desk.output.clear();
    (void)tabula::table::defaultWorkAreas().closeAll();
    std::filesystem::remove(path("club.dbf"));
    EXPECT_TRUE(console::runTextInSession(program, [this](int, int, const std::string& m) {
      errors.push_back(m);
    }).isOk());
  }
  std::vector<std::string> errors;
};

TEST_F(LanguageDesktop, AcceptAndInputAskInTheInputBox) {
  struct Case {
    const char* statements;
    std::optional<std::string> typed;  // nullopt: the box cancelled
    const char* shown;
  };
  const Case cases[] = {
      {"ACCEPT \"Name? \" TO x\n? \"<\" + x + \">\"", "Zoe", "<Zoe>"},
      {"ACCEPT TO x\n? \"<\" + x + \">\"", std::nullopt, "<>"},
      {"INPUT \"Age? \" TO n\n? n * 2", "20 + 1", "42"},
      {"INPUT \"When? \" TO d\n? TYPE(\"d\")", "{^2024-03-01}", "D"},
      {"INPUT \"Name? \" TO s\n? s", "\"Ann\" + \"a\"", "Anna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    desk.pickers.clear();
    desk.answerPicker(c.typed);
    run(c.statements);
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(desk.pickers.size(), 1u);
    EXPECT_NE(desk.output.find(c.shown), std::string::npos) << desk.output;
  }
  EXPECT_EQ(desk.pickers[0].prompt, "Name? ");
}

TEST_F(LanguageDesktop, BrowseOpensTheBrowseOverTheWorkAreaAndTheRunWaitsForIt) {
  std::string caption;
  std::string filterWhileShown;
  std::uint64_t rows = 0;
  auto shown = [&](local::BrowseAndModify& b) {
    caption = b.state().baseCaption;
    filterWhileShown = b.table()->filterText();
    rows = b.table()->recordCount();
    b.cmdcancel();
  };
  desk.onForm<local::BrowseAndModify>(shown);
  run("BROWSE TITLE \"Members\" FOR age > 30 LAST\n? \"[\" + FILTER() + \"]\"");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(caption, "Members");
  EXPECT_EQ(filterWhileShown, "age > 30");
  EXPECT_EQ(rows, 3u);
  EXPECT_NE(desk.output.find("[]"), std::string::npos) << "the FOR is the browse's own: " << desk.output;

  // EDIT and CHANGE are the same window; the caption is the table's name.
  for (const char* verb : {"EDIT", "CHANGE"}) {
    caption.clear();
    desk.onForm<local::BrowseAndModify>(shown);
    run(verb);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(caption, "club.dbf");
  }
}

// FIELDS shows those columns in that order, FOR the rows that hold,
// NOEDIT/NOMODIFY make the grid read-only, NOAPPEND and NODELETE refuse new
// rows and deletions (their buttons disabled), TITLE names the window.
TEST_F(LanguageDesktop, BrowseClausesLimitWhatTheGridShowsAndDoes) {
  struct Case {
    const char* statement;
    const char* headers;  // the grid's columns, "|" between
    std::uint64_t rows;
    const char* caption;
    bool edits, appends, deletes;
    const char* first;  // the first row as the program finds it afterwards
  };
  const Case cases[] = {
      {"BROWSE", "NAME|AGE", 3, "club.dbf", true, true, true, "<Zed       >  36 .T."},
      {"BROWSE FIELDS age, name", "AGE|NAME", 3, "club.dbf", true, true, true, "<Ada       >  77 .T."},
      {"BROWSE FIELDS club.age FOR age > 30 TITLE 'Seniors' FIELDS club->name", "AGE|NAME", 2, "Seniors",
       true, true, true, "<Ada       >  77 .T."},
      {"BROWSE NOMODIFY", "NAME|AGE", 3, "club.dbf", false, true, true, "<Ada       >  36 .T."},
      {"EDIT NOEDIT NOAPPEND", "NAME|AGE", 3, "club.dbf", false, false, true, "<Ada       >  36 .T."},
      {"BROWSE LAST NODELETE FIELDS name", "NAME", 3, "club.dbf", true, true, false, "<Zed       >  36 .F."},
      {"CHANGE nomodify noappend nodelete", "NAME|AGE", 3, "club.dbf", false, false, false, "<Ada       >  36 .F."},
      // SET FIELDS ON: a browse that names no fields shows the list's.
      {"SET FIELDS TO age\nBROWSE NOAPPEND", "AGE", 3, "club.dbf", true, false, true, "<Ada       >  77 .T."},
      {"SET FIELDS TO age\nSET FIELDS OFF\nBROWSE NOAPPEND", "NAME|AGE", 3, "club.dbf", true, false, true,
       "<Zed       >  36 .T."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string headers;
    std::uint64_t rows = 0, after = 0;
    std::string caption, bob;
    bool shown = false, edited = false, appended = false, deleted = false;
    bool deleteButton = false, appendButton = false, modifyButton = false, zapButton = false;
    desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
      shown = true;
      browse::BrowseGrid& g = *b.grid();
      for (int col = 0; col < g.columnCount(); ++col) headers += (col ? "|" : "") + g.header(col);
      rows = g.rowCount();
      caption = b.state().baseCaption;
      deleteButton = b.cmddeleteEnabled();
      appendButton = b.cmdappendEnabled();
      modifyButton = b.cmdmodifyEnabled();
      zapButton = b.cmdzapEnabled();
      // Through the grid: an edit of the first column, a new row, a deletion mark.
      edited = g.setText(0, 0, g.field(0).name == "AGE" ? "77" : "Zed").isOk();
      appended = g.appendRow().isOk();
      b.cmdappend();
      deleted = g.toggleDeleted(0).isOk();
      after = b.table()->recordCount();
      b.cmdcancel();
    });
    run(std::string("f = DBF()\nUSE (f) EXCLUSIVE\n") + c.statement +
        "\nSET DELETED OFF\nGO 1\n? '<' + name + '>', age, DELETED()");
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_TRUE(shown);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(edited, c.edits);
    EXPECT_EQ(appended, c.appends);
    EXPECT_EQ(after, c.appends ? 5u : 3u);
    EXPECT_EQ(deleted, c.deletes);
    EXPECT_EQ(appendButton, c.appends);
    EXPECT_EQ(deleteButton, c.deletes);
    EXPECT_EQ(zapButton, c.deletes);
    EXPECT_EQ(modifyButton, c.edits);
    EXPECT_NE(desk.output.find(c.first), std::string::npos) << desk.output;
  }
}

// SELECT without INTO: the browse over the cursor QUERY, captioned "Query";
// the run goes on when it is closed, and nothing is listed. Without the
// workbench's windows the rows are listed.
TEST_F(LanguageDesktop, SelectWithoutIntoBrowsesTheQueryCursorAndTheRunWaitsForIt) {
  std::string caption, alias, cells;
  bool areaWhileShown = false;
  desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
    caption = b.ccaption;
    alias = b.state().alias;
    areaWhileShown = tabula::table::defaultWorkAreas().alias(tabula::table::defaultWorkAreas().currentArea()) == "QUERY";
    browse::BrowseGrid* grid = b.grid();
    ASSERT_NE(grid, nullptr);
    for (std::uint64_t r = 0; r < grid->rowCount(); ++r)
      cells += grid->text(r, 0) + "|" + grid->text(r, 1) + "\n";
    b.cmdcancel();
  });
  run("SELECT name, age FROM club WHERE age > 30 ORDER BY age DESC\n? \"after\", ALIAS(), _TALLY");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(caption, "Query (2 records)");
  EXPECT_EQ(alias, "QUERY");
  EXPECT_TRUE(areaWhileShown);
  EXPECT_EQ(cells, "Cy        |41\nAda       |36\n");
  EXPECT_NE(desk.output.find("after QUERY          2"), std::string::npos) << desk.output;
  EXPECT_EQ(desk.output.find("Ada"), std::string::npos) << "browsed, not listed: " << desk.output;

  // A second SELECT replaces the cursor (a form left unscripted is closed).
  desk.forms.clear();
  run("SELECT * FROM club\nSELECT name FROM club WHERE age < 30\n? RECCOUNT(), FCOUNT()");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(desk.forms.size(), 2u);
  EXPECT_NE(desk.output.find("         1          1"), std::string::npos) << desk.output;

  // NOCONSOLE and TO FILE show no window; without the handler the rows are listed.
  desk.forms.clear();
  run("SELECT name FROM club NOCONSOLE\nSELECT name FROM club TO FILE \"" + path("names.txt") + "\"");
  EXPECT_TRUE(errors.empty()) << errors[0];
  shell::setLanguageTables(nullptr);
  run("SELECT name FROM club WHERE age > 40");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(desk.forms.empty());
  EXPECT_NE(desk.output.find("Cy"), std::string::npos) << desk.output;
}

// A query's cursor is read-only: its browse (QUERY's, or BROWSE over an
// INTO CURSOR without READWRITE) refuses cell edits, new rows and deletion
// marks, with those buttons disabled, and opens without a warning; a
// READWRITE cursor's browse edits like a table's.
TEST_F(LanguageDesktop, TheBrowseOfAQueryCursorIsReadOnlyUnlessReadWrite) {
  struct Case {
    const char* statements;
    const char* alias;  // the browsed work area
    bool writable;
    const char* first;  // the first row as the program finds it afterwards
  };
  const Case cases[] = {
      {"SELECT name, age FROM club ORDER BY name", "QUERY", false, "<Ada       >  36 .F.          3"},
      {"SELECT name, age FROM club ORDER BY name INTO CURSOR c\nBROWSE", "C", false,
       "<Ada       >  36 .F.          3"},
      {"SELECT name, age FROM club ORDER BY name INTO CURSOR c READWRITE\nBROWSE", "C", true,
       "<Zed       >  36 .T.          5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    bool shown = false, edited = false, appended = false, deleted = false, cellsEditable = false;
    bool deleteButton = false, appendButton = false, zapButton = false, modifyButton = false;
    std::string alias;
    desk.messages.clear();
    desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
      shown = true;
      alias = b.state().alias;
      b.init();
      browse::BrowseGrid& g = *b.grid();
      cellsEditable = g.editable() && b.readOnlyReason().empty();
      deleteButton = b.cmddeleteEnabled();
      appendButton = b.cmdappendEnabled();
      zapButton = b.cmdzapEnabled();
      modifyButton = b.cmdmodifyEnabled();
      edited = g.setText(0, 0, "Zed").isOk();
      appended = g.appendRow().isOk();
      b.cmdappend();
      deleted = g.toggleDeleted(0).isOk();
      b.cmdcancel();
    });
    run(std::string(c.statements) + "\nSET DELETED OFF\nGO 1\n? '<' + name + '>', age, DELETED(), RECCOUNT()");
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_TRUE(shown);
    EXPECT_EQ(alias, c.alias);
    EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
    EXPECT_EQ(cellsEditable, c.writable);
    EXPECT_EQ(edited, c.writable);
    EXPECT_EQ(appended, c.writable);
    EXPECT_EQ(deleted, c.writable);
    EXPECT_EQ(deleteButton, c.writable);
    EXPECT_EQ(appendButton, c.writable);
    EXPECT_EQ(zapButton, c.writable);
    EXPECT_EQ(modifyButton, c.writable);
    EXPECT_NE(desk.output.find(c.first), std::string::npos) << desk.output;
  }
}

TEST_F(LanguageDesktop, AppendOpensTheBrowseOnANewRow) {
  std::uint64_t rowsShown = 0;
  desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
    rowsShown = b.table()->recordCount();
    b.cmdcancel();
  });
  run("APPEND\n? RECCOUNT()");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(rowsShown, 4u);
  EXPECT_NE(desk.output.find("         4"), std::string::npos) << desk.output;
}

TEST_F(LanguageDesktop, ModifyStructureOpensTheDesigner) {
  bool shown = false;
  desk.onForm<local::TableDesigner>([&](local::TableDesigner& d) {
    shown = true;
    d.cmdcancel();
  });
  run("MODIFY STRUCTURE\n? FCOUNT()");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(shown);
  EXPECT_NE(desk.output.find("         2"), std::string::npos) << desk.output;
}

TEST_F(LanguageDesktop, CreateDesignsANewTableOpenInTheCurrentArea) {
  desk.onForm<local::TableDesigner>([&](local::TableDesigner& d) {
    ASSERT_EQ(d.fields.size(), 1u);
    d.fields[0].name = "TITLE";
    d.fields[0].width = 30;
    d.cmdok();
  });
  const std::string here = "SET DEFAULT TO \"" + path("") + "\"\n";
  run(here + "SELECT 0\nCREATE books\n? ALIAS(), FCOUNT(), FIELD(1), FSIZE('title'), RECCOUNT()");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_NE(desk.output.find("BOOKS          1 TITLE         30          0"), std::string::npos) << desk.output;
  EXPECT_TRUE(fs::exists(path("books.dbf")));

  // Cancelled: no table is left; an open table is not replaced.
  desk.onForm<local::TableDesigner>([&](local::TableDesigner& d) { d.cmdcancel(); });
  run(here + "SELECT 0\nCREATE none\n? USED('none')");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_FALSE(fs::exists(path("none.dbf")));
  EXPECT_NE(desk.output.find(".F."), std::string::npos) << desk.output;
  run(here + "CREATE club");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "File is in use.");
}

// CREATE over a table that is there replaces it only when the design is
// kept: a cancelled designer leaves the old table and its rows.
TEST_F(LanguageDesktop, CreateOverATableReplacesItOnlyWhenTheDesignIsKept) {
  const std::string here = "SET DEFAULT TO \"" + path("") + "\"\nUSE\nSET SAFETY OFF\n";
  auto records = [&]() -> std::pair<std::uint64_t, int> {
    tabula::table::OpenOptions o;
    o.readOnly = true;
    auto t = tabula::table::Table::open(path("club.dbf"), o);
    if (!t) return {0, 0};
    return {(*t)->recordCount(), (*t)->fieldCount()};
  };
  desk.onForm<local::TableDesigner>([&](local::TableDesigner& d) { d.cmdcancel(); });
  run(here + "CREATE club\n? USED('club')");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_NE(desk.output.find(".F."), std::string::npos) << desk.output;
  (void)tabula::table::defaultWorkAreas().closeAll();
  EXPECT_EQ(records(), (std::pair<std::uint64_t, int>{3, 2}));

  desk.onForm<local::TableDesigner>([&](local::TableDesigner& d) {
    d.fields[0].name = "TITLE";
    d.cmdok();
  });
  run(here + "CREATE club\n? ALIAS(), FIELD(1), RECCOUNT()");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_NE(desk.output.find("CLUB TITLE          0"), std::string::npos) << desk.output;
  (void)tabula::table::defaultWorkAreas().closeAll();
  EXPECT_EQ(records(), (std::pair<std::uint64_t, int>{0, 1}));
  // No scratch table is left beside it.
  for (const auto& e : fs::directory_iterator(path("")))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(LanguageDesktop, WhatTheBrowseCannotDoIsARunErrorAndTheRunGoesOn) {
  struct Case {
    const char* statements;
    const char* error;
  };
  const Case cases[] = {
      {"BROWSE FREEZE name", "BROWSE ... FREEZE is not available in the workbench's browse."},
      {"BROWSE FIELDS name, nosuch", "Variable 'NOSUCH' is not found."},
      {"BROWSE FIELDS name,", "Syntax error."},
      {"BROWSE FIELDS other.name", "A field of another table (OTHER.NAME) cannot be shown in this browse."},
      {"BROWSE FIELDS age * 2", "Command contains unrecognized phrase/keyword."},
      {"BROWSE FOR age >", "Invalid Set Filter Expression (age >)."},
      {"USE\nBROWSE", "No table is open in the current work area."},
      {"USE\nMODIFY STRUCTURE", "No table is open in the current work area."},
  };
  int forms = 0;
  desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
    ++forms;
    b.cmdcancel();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    run(std::string(c.statements) + "\n? \"went on\"");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.error);
    EXPECT_NE(desk.output.find("went on"), std::string::npos);
  }
  EXPECT_EQ(forms, 0);
}

}  // namespace

namespace {

// BROWSE opens on the program's record (in its area, under its FOR), and
// leaves the pointer there when the person moves nowhere. Through a second
// area over the file (USE ... AGAIN) the edit is seen by the first area; a
// record lock the program holds outlives the browse's edit of the row.
TEST_F(LanguageDesktop, BrowseOpensOnTheProgramsRecordInItsArea) {
  struct Case {
    const char* statements;
    std::optional<std::uint64_t> row;  // the grid's current row when shown
    const char* shown;                 // printed afterwards
  };
  const Case cases[] = {
      {"GO 2\nBROWSE\n? RECNO(), name", 1, "         2 Zed"},
      {"GO 2\nBROWSE FOR age > 30\n? RECNO(), name", 0, "         1 Zed"},  // hidden: the top
      {"GO 1\nUSE (f) AGAIN ALIAS c2 IN 0\nSELECT c2\nGO 3\nBROWSE FOR age > 30\n? ALIAS(), RECNO(), FILTER()\n"
       "SELECT club\n? RECNO(), name\nGO 3\n? name",
       1, "C2          3 \n         1 Ada       \nZed"},
      {"USE (f) SHARED\nGO 3\n? RLOCK()\nBROWSE\n? RECNO(), ISRLOCKED(), name", 2, "         3 .T. Zed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    std::optional<std::uint64_t> row;
    desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
      browse::BrowseGrid& g = *b.grid();
      row = g.currentRow();
      if (row) EXPECT_TRUE(g.setText(*row, 0, "Zed").isOk());
      b.cmdcancel();
    });
    run(std::string("f = DBF()\n") + c.statements);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(row, c.row);
    EXPECT_NE(desk.output.find(c.shown), std::string::npos) << desk.output;
  }
}

}  // namespace

namespace {

// BROWSE FIELDS keeps showing the fields it names when Modify changes the
// structure under it: a field put before them, one moved, one taken away.
TEST_F(LanguageDesktop, BrowseFieldsFollowTheirFieldsThroughModify) {
  struct Case {
    const char* fields;
    std::function<void(local::TableDesigner&)> change;
    const char* headers;  // after Modify
  };
  const Case cases[] = {
      {"age", [](local::TableDesigner& d) { d.insertField(0); d.fields[0].name = "CITY"; }, "AGE"},
      {"age, name", [](local::TableDesigner& d) { d.moveField(1, 0); }, "AGE|NAME"},
      {"age, name", [](local::TableDesigner& d) { d.deleteField(1); }, "NAME"},
      {"age", [](local::TableDesigner& d) { d.deleteField(1); }, "NAME"},  // none left: every field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    std::string headers, edited;
    desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
      b.cmdmodify();
      browse::BrowseGrid& g = *b.grid();
      for (int col = 0; col < g.columnCount(); ++col) headers += (col ? "|" : "") + g.header(col);
      b.cmdcancel();
    });
    desk.onForm<local::TableDesigner>([&](local::TableDesigner& d) {
      c.change(d);
      d.cmdok();
    });
    desk.answer(shell::MessageAnswer::Yes);  // a field taken away: its data goes
    run(std::string("f = DBF()\nUSE (f) EXCLUSIVE\nBROWSE FIELDS ") + c.fields);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(headers, c.headers);
  }
}

}  // namespace

namespace {

// A table the program opened NOUPDATE is said to be read-only, not blamed
// on the file's permissions.
TEST_F(LanguageDesktop, ANoUpdateBrowseSaysWhyItIsReadOnly) {
  for (const char* statements : {"USE (f) NOUPDATE\nBROWSE", "USE (f) AGAIN ALIAS c2 IN 0 NOUPDATE\nSELECT c2\nBROWSE"}) {
    SCOPED_TRACE(statements);
    desk.messages.clear();
    bool refused = false;
    desk.onForm<local::BrowseAndModify>([&](local::BrowseAndModify& b) {
      b.init();
      refused = !b.grid()->setText(0, 0, "Zed").isOk();
      b.cmdcancel();
    });
    run(std::string("f = DBF()\n") + statements);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(refused);
    EXPECT_EQ(desk.lastMessage(), "Table club.dbf is opened read-only.");
  }
}

}  // namespace
