// Damage, navigation, scoped operations, rewrites, sharing and cursors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace tabula::table {
namespace {
using namespace testing;

// Exercises whole-table behaviour: damage reports and repair, navigation under filters, scoped
// commands, pack and structure changes, sharing between processes, and cursors. Most tests begin
// with a helper that writes a table of predictable rows, so expected counts and texts follow from
// the row number. Tests of several processes fork a child that opens the same path, report its
// result through the exit code, and then read the table in the parent. Smaller fixtures near the
// end cover creation, batched appends, leftovers of rewrites, container tables and concurrent
// changes to one row.
class OpsTest : public ScratchDir {
 protected:
  // A table of n rows: ID N(6), CITY C(10), AMOUNT N(8,2), NOTE M.
  std::string makeTable(const std::string& name, int n, bool memo = true) {
    FieldList f{makeField("ID", FieldType::Numeric, 6), makeField("CITY", FieldType::Character, 10),
                makeField("AMOUNT", FieldType::Numeric, 8, 2)};
    if (memo) f.push_back(makeField("NOTE", FieldType::Memo));
    auto t = Table::create(path(name), f);
    EXPECT_TRUE(t) << t.status().message();
    const char* cities[] = {"Oslo", "Bergen", "Tromso"};
    for (int i = 1; i <= n; ++i) {
      // City follows the remainder by 3: record 1 is Bergen, 2 Tromso, 3 Oslo. The amount is ten
      // times the ID.
      std::vector<Value> row{Value::number(i), Value::character(cities[i % 3]), Value::number(i * 10.0)};
      if (memo) row.push_back(Value::character("note " + std::to_string(i)));
      EXPECT_TRUE((*t)->appendRow(row));
    }
    // The table is closed as it goes out of scope, so callers may reopen the path in any mode.
    return path(name);
  }
  EnvironmentGuard m_env;
};

// --- damage

struct DamageCase {
  const char* name;
  // Edits the file's bytes in memory; the test writes them back.
  std::function<void(std::string&)> damage;
  // Compared as a prefix, so it may leave out the end of the message.
  const char* message;
};

class Damage : public OpsTest, public ::testing::WithParamInterface<int> {};

TEST_F(OpsTest, DamagedTablesOpenReadOnlyNamingTheDamage) {
  // Byte 4 is the low byte of the record count and byte 10 that of the record length. Cutting five
  // bytes removes the end mark and four bytes of the last record.
  std::vector<DamageCase> cases{
      {"count", [](std::string& b) { b[4] = 9; }, "The header's record count (9) disagrees with the file size (5 records)."},
      {"truncated", [](std::string& b) { b.resize(b.size() - 5); }, "The last record (5) is truncated."},
      {"reclen", [](std::string& b) { b[10] = static_cast<char>(b[10] + 3); },
       "The record length in the header"},
  };
  for (auto& c : cases) {
    std::string p = makeTable(std::string(c.name) + ".dbf", 5, false);
    std::string bytes = readFile(p);
    c.damage(bytes);
    writeFile(p, bytes);
    auto t = Table::open(p);
    ASSERT_TRUE(t) << c.name << ": " << t.status().message();
    ASSERT_FALSE((*t)->damage().empty()) << c.name;
    EXPECT_EQ((*t)->damage().front().rfind(c.message, 0), 0u) << (*t)->damage().front();
    // The open asked for no special mode: damage alone makes the table read-only.
    EXPECT_TRUE((*t)->readOnly());
    EXPECT_EQ((*t)->replace(1, 0, Value::number(1)).code(), ErrorCode::ReadOnly);
    EXPECT_EQ(readFile(p), bytes) << "nothing written to a damaged table";
    (void)(*t)->close();
    // The copy is made from the closed file, and the call hands back the path of the repaired
    // table.
    auto repaired = Table::repairCopy(p);
    ASSERT_TRUE(repaired) << repaired.status().message();
    auto r = mustOpen(*repaired);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->damage().empty());
    // Four rather than five, because a truncated last record need not be recovered.
    EXPECT_GE(r->recordCount(), 4u);
    EXPECT_EQ(rtrim(text(*r, 1, "CITY")), "Bergen");
  }
}

TEST_F(OpsTest, RepairCopiesEveryWholeRecordTheFileHoldsWhateverTheHeaderCounts) {
  struct Case {
    const char* name;
    std::function<void(std::string&, int recordLength)> damage;
    std::uint32_t headerCount, fileCount;
  };
  const std::vector<Case> cases{
      // A count too small over 42 whole records: all 42 are copied.
      {"small", [](std::string& b, int) { b[4] = 5; }, 5, 42},
      // The same with zeros after the records (space the system had given
      // the file): they are no records.
      {"zeros", [](std::string& b, int n) {
         b[4] = 5;
         b.pop_back();  // the end mark
         b.append(std::size_t(n) * 3, '\0');
       }, 5, 42},
      // A count too large over a file cut inside its last record.
      {"large", [](std::string& b, int n) { b.resize(b.size() - 1 - std::size_t(n) / 2); }, 42, 41},
  };
  for (const auto& c : cases) {
    const std::string p = makeTable(std::string("r_") + c.name + ".dbf", 42, false);
    int recordLength = 0;
    {
      auto t = mustOpen(p);
      recordLength = t->recordLength();
    }
    std::string bytes = readFile(p);
    c.damage(bytes, recordLength);
    writeFile(p, bytes);
    RepairReport report;
    auto repaired = Table::repairCopy(p, {}, &report);
    ASSERT_TRUE(repaired) << c.name << ": " << repaired.status().message();
    EXPECT_EQ(report.headerCount, c.headerCount) << c.name;
    EXPECT_EQ(report.fileCount, c.fileCount) << c.name;
    EXPECT_EQ(report.copied, c.fileCount) << c.name;
    auto r = mustOpen(*repaired);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->damage().empty()) << c.name << ": " << r->damage().front();
    ASSERT_EQ(r->recordCount(), c.fileCount) << c.name;
    for (std::uint32_t i = 1; i <= c.fileCount; ++i)
      EXPECT_EQ(r->value(i, 0).value().num(), i) << c.name << ", record " << i;
  }
}

TEST_F(OpsTest, MemoPointerPastTheEndIsDamage) {
  std::string p = makeTable("m.dbf", 3);
  {
    auto t = mustOpen(p, OpenOptions{.exclusive = true});
    std::string rec = *t->recordBytes(2);
    (void)rec;
  }
  std::string bytes = readFile(p);
  auto t0 = mustOpen(p);
  // Skips the header and one whole record to reach record 2, then goes to field index 3, the memo
  // pointer.
  int off = t0->headerLength() + t0->recordLength() + t0->fields()[3].offset;
  // Closes this table before the file under it is overwritten.
  t0.reset();
  // The pointer is a little-endian integer. Setting its two low bytes gives 0x7777 = 30583, the
  // block named in the message.
  bytes[off] = '\x77';
  bytes[off + 1] = '\x77';
  writeFile(p, bytes);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->damage().empty());
  EXPECT_EQ(t->damage().front(), "Record 2, field NOTE: memo block 30583 lies past the end of the memo file.");
  EXPECT_TRUE(t->readOnly());
  // Only the bad memo fails to read; record 1 stays usable.
  EXPECT_FALSE(t->value(2, 3).isOk());
  EXPECT_EQ(text(*t, 1, "NOTE"), "note 1");
}

TEST_F(OpsTest, NotATable) {
  std::vector<std::string> junk{"", "hello", std::string(100, '\0'), std::string("\x30\x18\x03\x0F", 4) + std::string(40, '\xFF'),
                                readFile(fixture("memo/small_30.fpt"))};
  int i = 0;
  for (auto& j : junk) {
    std::string p = path("junk" + std::to_string(i++) + ".dbf");
    writeFile(p, j);
    auto t = Table::open(p);
    ASSERT_FALSE(t) << i;
    EXPECT_EQ(t.status().message(), "Not a table.");
  }
  // A binary field narrower than its type (a damaged descriptor) used to be
  // read past its end.
  {
    const std::string p = path("narrow.dbf");
    auto made = Table::create(p, {makeField("N", FieldType::Numeric, 5),
                                  makeField("T", FieldType::DateTime, 8)});
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)->appendRow({Value::number(1), Value::dateTime(DateTime{2461410, 0})}));
    ASSERT_TRUE((*made)->close());
    std::string bytes = readFile(p);
    bytes[32 + 32 + 16] = 2;  // the width of T
    writeFile(p, bytes);
    auto t = Table::open(p);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.status().message(), "Field T has a width of 2: a field of type T takes 8 bytes.");
  }
  auto missing = Table::open(path("nothere.dbf"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.status().code(), ErrorCode::NotFound);
}

// --- navigation and scopes

TEST_F(OpsTest, NavigationHonoursFilterAndDeletedSetting) {
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(makeTable("n.dbf", 9, false), "N", OpenOptions{.exclusive = true}));
  Table& t = *areas.table();
  ASSERT_TRUE(t.setDeleted(3, true));
  Environment::current().deleted = true;
  ASSERT_TRUE(areas.setFilter("city = \"Oslo\" .OR. amount > 60"));
  // Oslo: 3 (deleted), 6, 9; amount > 60: 7, 8, 9
  EXPECT_EQ(*t.visibleCount(), 4u);
  ASSERT_TRUE(t.goTop());
  // The top is the first visible row: record 3 matches the filter but is deleted and hidden.
  EXPECT_EQ(t.recno(), 6u);
  ASSERT_TRUE(t.skip(1));
  EXPECT_EQ(t.recno(), 7u);
  // Only rows 8 and 9 remain, so the skip runs off the end. The position is then one past the last
  // record, 10 of 9.
  ASSERT_TRUE(t.skip(5));
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 10u);
  // Stepping back from the end lands on the last visible row.
  ASSERT_TRUE(t.skip(-1));
  EXPECT_EQ(t.recno(), 9u);
  ASSERT_TRUE(t.goBottom());
  EXPECT_EQ(t.recno(), 9u);
  ASSERT_TRUE(t.goTop());
  // Moving above the top sets bof but leaves the pointer on the first visible row.
  ASSERT_TRUE(t.skip(-1));
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 6u);
  // Positions count from 0: 6, 7, then 8.
  EXPECT_EQ(*t.visibleRecord(2), 8u);
  Environment::current().deleted = false;
  // The setting is read at each count, so record 3 appears again without setting the filter anew.
  EXPECT_EQ(*t.visibleCount(), 5u);
  ASSERT_TRUE(areas.setFilter(""));
  EXPECT_EQ(*t.visibleCount(), 9u);
  EXPECT_EQ(*t.visibleRecord(8), 9u);
  auto bad = areas.setFilter("city +");
  EXPECT_FALSE(bad.isOk());
}

TEST_F(OpsTest, ScopedOperationsCountWhatTheyTouch) {
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(makeTable("s.dbf", 12, false), "S", OpenOptions{.exclusive = true}));
  Table& t = *areas.table();
  auto ctx = areas.context();
  // Scopes below hold plain pointers to the compiled expressions, which must outlive the calls.
  auto oslo = expr::compileExpression("city = \"Oslo\"", ctx);
  ASSERT_TRUE(oslo) << oslo.status().message();
  auto small = expr::compileExpression("id < 5", ctx);
  ASSERT_TRUE(small);
  Environment::current().deleted = true;

  // A scope gives its kind, a number, a condition that selects rows and a condition that ends the
  // run. Here only the selecting one is set.
  auto n = t.deleteRows(Scope{Scope::Kind::All, 0, &*oslo, nullptr}, ctx);
  ASSERT_TRUE(n) << n.status().message();
  EXPECT_EQ(*n, 4u);  // 3, 6, 9, 12
  EXPECT_EQ(*t.countRows(Scope{}, ctx), 8u);
  // Hidden rows are not visited while the setting hides them.
  EXPECT_EQ(*t.recallRows(Scope{}, ctx), 0u);
  ASSERT_TRUE(t.goTo(2));
  // Next counts visible rows, so hidden record 3 does not use up one of the three. The pointer
  // stays on the last row visited.
  EXPECT_EQ(*t.countRows(Scope{Scope::Kind::Next, 3, nullptr, nullptr}, ctx), 3u);  // 2, 4, 5
  EXPECT_EQ(t.recno(), 5u);
  ASSERT_TRUE(t.goTo(1));
  // The run ends at record 5, the first visible one where the condition is false.
  EXPECT_EQ(*t.countRows(Scope{Scope::Kind::Rest, 0, nullptr, &*small}, ctx), 3u);  // 1, 2, 4
  EXPECT_EQ(*t.countRows(Scope{Scope::Kind::Record, 7, nullptr, nullptr}, ctx), 1u);
  Environment::current().deleted = false;
  // With deleted rows visible again, the same condition finds and recalls all four.
  EXPECT_EQ(*t.recallRows(Scope{Scope::Kind::All, 0, &*oslo, nullptr}, ctx), 4u);
  auto amount = expr::compileExpression("amount * 2", ctx);
  ASSERT_TRUE(amount);
  // Records 1 to 4 are doubled: record 4 goes from 40 to 80, record 1 from 10 to 20.
  EXPECT_EQ(*t.replaceRows(Scope{Scope::Kind::All, 0, &*small, nullptr}, ctx, t.fieldIndex("AMOUNT"), *amount), 4u);
  EXPECT_DOUBLE_EQ(number(t, 4, "AMOUNT"), 80);
  // A replace that does not fit stops with the message and keeps the row.
  auto huge = expr::compileExpression("amount * 100000", ctx);
  ASSERT_TRUE(huge);
  // Record 1 would become 2000000.00, ten characters for a field of eight, so it fails on the
  // first row.
  auto r = t.replaceRows(Scope{}, ctx, t.fieldIndex("AMOUNT"), *huge);
  EXPECT_FALSE(r);
  EXPECT_DOUBLE_EQ(number(t, 1, "AMOUNT"), 20);
  auto loc = expr::compileExpression("id = 11", ctx);
  ASSERT_TRUE(loc);
  EXPECT_TRUE(*t.locate(*loc, ctx));
  EXPECT_EQ(t.recno(), 11u);
}

TEST_F(OpsTest, WorkAreasAliasesAndRefusals) {
  WorkAreaSet areas;
  std::string p = makeTable("w.dbf", 2, false);
  auto a = areas.use(p, "Table1");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 1);
  // One file may not be open twice in the set, even under another alias.
  auto again = areas.use(p, "Table2");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.status().message(), "File \"" + p + "\" is already open.");
  EXPECT_FALSE(areas.select("nothere"));
  auto cur = Table::cursor({makeField("X", FieldType::Character, 4)});
  ASSERT_TRUE(cur);
  // Ownership of the cursor moves into the set, which puts it in area 2 and makes that area
  // current.
  ASSERT_TRUE(areas.adopt(std::move(cur.value()), "CurTagNames"));
  EXPECT_EQ(areas.currentArea(), 2);
  ASSERT_TRUE(areas.select("table1"));
  // Area 0 stands for the current one, here area 1. Aliases are kept in capitals and found
  // whatever their case.
  EXPECT_EQ(areas.alias(0), "TABLE1");
  ASSERT_TRUE(areas.closeAll());
  EXPECT_FALSE(areas.used(1));
  EXPECT_TRUE(areas.use(p, ""));  // closed: may be opened again
}

// --- rewrites

TEST_F(OpsTest, PackRemovesFlaggedRowsAndCompactsTheMemo) {
  std::string p = makeTable("p.dbf", 10);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  for (RecordNumber r : {2u, 5u, 9u}) ASSERT_TRUE(t->setDeleted(r, true));
  // The old memo has one 64-byte block, but 300 characters and the item header need five, so the
  // text moves and its old block is left unused.
  ASSERT_TRUE(t->replace(1, 3, Value::character(std::string(300, 'z'))));  // abandons block
  auto before = std::filesystem::file_size(t->memoPath());
  auto removed = t->pack();
  ASSERT_TRUE(removed) << removed.status().message();
  EXPECT_EQ(*removed, 3u);
  EXPECT_EQ(t->recordCount(), 7u);
  // Compared strictly: the unused block and the memos of the three removed rows must be gone.
  EXPECT_LT(std::filesystem::file_size(t->memoPath()), before);
  // Old record 3 is now record 2, so its memo pointer must have followed it into the rewritten
  // memo file.
  EXPECT_EQ(text(*t, 2, "NOTE"), "note 3");
  EXPECT_EQ(text(*t, 1, "NOTE"), std::string(300, 'z'));
  ASSERT_TRUE(t->close());
  EXPECT_FALSE(std::filesystem::exists(p + ".commit"));
  auto r = mustOpen(p);
  EXPECT_EQ(r->recordCount(), 7u);
  // The kept IDs are 1, 3, 4, 6, 7, 8 and 10, so record 7 holds 10.
  EXPECT_DOUBLE_EQ(number(*r, 7, "ID"), 10);
}

TEST_F(OpsTest, PackKeepsTheVariantOfOlderTables) {
  std::string p = copyFixture("memo/dbase_83.dbf");
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t->setDeleted(1, true));
  // Removing record 1 moves this record to its place, and its memo must come along.
  std::string second = text(*t, 2, "DESC");
  ASSERT_TRUE(t->pack());
  EXPECT_EQ(t->typeByte(), 0x83);
  EXPECT_EQ(t->recordCount(), 66u);
  EXPECT_EQ(text(*t, 1, "DESC"), second);
}

TEST_F(OpsTest, KilledPackLeavesAWholeTable) {
  std::string p = makeTable("k.dbf", 50);
  // Each round kills the pack at a different step.
  for (int step = 0; step <= 6; ++step) {
    pid_t pid = fork();
    if (pid == 0) {
      auto t = Table::open(p, OpenOptions{.exclusive = true});
      if (!t) _exit(2);
      (void)(*t)->setDeleted(static_cast<RecordNumber>(step + 1), true);
      PackOptions o;
      // SIGKILL runs no destructors and flushes nothing, so the files stay exactly as that step
      // left them. A step the pack does not report lets the child finish normally.
      o.TEST_onStep = [step](int s) {
        if (s == step) ::kill(::getpid(), SIGKILL);
      };
      (void)(*t)->pack(o);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Opening has to settle whatever the killed pack left behind, either way.
    auto t = mustOpen(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t) << "step " << step;
    EXPECT_TRUE(t->damage().empty()) << "step " << step;
    // Either the old table (with one more flagged row) or the packed one.
    for (RecordNumber r = 1; r <= t->recordCount(); ++r) {
      double id = number(*t, r, "ID");
      // Each memo text carries its row's ID, so an old table paired with a new memo file, or the
      // reverse, would show here.
      EXPECT_EQ(text(*t, r, "NOTE"), "note " + std::to_string(static_cast<int>(id))) << "step " << step;
    }
    // Bring the table back to a known state for the next step.
    ASSERT_TRUE(t->pack());
  }
}

TEST_F(OpsTest, ZapAndStructureChanges) {
  std::string p = makeTable("z.dbf", 4);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t->addField(makeField("FLAG", FieldType::Logical)));
  EXPECT_EQ(t->fieldCount(), 5);
  EXPECT_EQ(text(*t, 3, "NOTE"), "note 3");
  ASSERT_TRUE(t->renameField("CITY", "TOWN"));
  EXPECT_EQ(rtrim(text(*t, 1, "TOWN")), "Bergen");
  ASSERT_TRUE(t->changeField("ID", FieldChange{"ID", FieldType::Character, 6, 0, false}));
  // A number turned into text is left-aligned and padded to the new width.
  EXPECT_EQ(text(*t, 2, "ID"), "2     ");
  ASSERT_TRUE(t->changeField("ID", FieldChange{"ID", FieldType::Integer, 4, 0, true}));
  EXPECT_DOUBLE_EQ(number(*t, 2, "ID"), 2);
  // Shrinking that would cut values fails and changes nothing.
  auto s = t->changeField("TOWN", FieldChange{"TOWN", FieldType::Character, 3, 0, false});
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find("Record 1"), std::string::npos) << s.message();
  EXPECT_EQ(rtrim(text(*t, 1, "TOWN")), "Bergen");
  ASSERT_TRUE(t->dropField("AMOUNT"));
  EXPECT_EQ(t->fieldIndex("AMOUNT"), -1);
  // Taken before the zap, with the fields as changed: ID, TOWN, NOTE and FLAG.
  ASSERT_TRUE(t->copyStructure(path("copy.dbf")));
  ASSERT_TRUE(t->zap());
  EXPECT_EQ(t->recordCount(), 0u);
  // With no records there is nothing to stand on, so eof is true at once.
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->close());
  auto c = mustOpen(path("copy.dbf"));
  EXPECT_EQ(c->fieldCount(), 4);
  EXPECT_EQ(c->recordCount(), 0u);
}

// --- sharing

TEST_F(OpsTest, TwoProcessesAppendingSharedLoseNoRows) {
  std::string p = makeTable("c.dbf", 0);
  constexpr int kRows = 200;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    // The child leaves through _exit inside this branch, so it does not go round the loop and fork
    // again.
    if (kids[k] == 0) {
      auto t = Table::open(p);
      if (!t) {
        std::fprintf(stderr, "child open: %s\n", t.status().message().c_str());
        _exit(2);
      }
      for (int i = 0; i < kRows; ++i)
        if (auto r = (*t)->appendRow({Value::number(k * 1000 + i), Value::character(k ? "B" : "A"),
                                      Value::number(0), Value::character("m" + std::to_string(k * 1000 + i))});
            !r) {
          std::fprintf(stderr, "child append: %s\n", r.status().message().c_str());
          _exit(3);
        }
      // No close and no destructor runs here, so rows appended in shared use must be in the file
      // when appendRow returns.
      _exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->damage().empty());
  ASSERT_EQ(t->recordCount(), 2u * kRows);
  std::set<int> seen;
  for (RecordNumber r = 1; r <= t->recordCount(); ++r) {
    int id = static_cast<int>(number(*t, r, "ID"));
    seen.insert(id);
    // Ties each memo to its own row: two writers that claimed the same memo block would mix up the
    // texts.
    EXPECT_EQ(text(*t, r, "NOTE"), "m" + std::to_string(id));
  }
  // The count alone would miss a row written over another; 400 distinct IDs rule that out.
  EXPECT_EQ(seen.size(), 2u * kRows);
}

TEST_F(OpsTest, ExclusiveUseKeepsOtherProcessesOut) {
  std::string p = makeTable("x.dbf", 1, false);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  pid_t pid = fork();
  if (pid == 0) {
    auto other = Table::open(p);
    // Inverted on purpose: the child succeeds when its open is refused.
    _exit(other ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// --- cursors

TEST_F(OpsTest, CursorsFillInBulkAndSpill) {
  FieldList f{makeField("NAME", FieldType::Character, 20), makeField("N", FieldType::Integer),
              makeField("M", FieldType::Memo)};
  CursorOptions o;
  // Each row takes at least 25 bytes for flag, name and number, so 5000 rows pass 125000 bytes and
  // exceed this limit.
  o.spillBytes = 64 * 1024;
  o.tempDirectory = m_dir;
  auto c = Table::cursor(f, o);
  ASSERT_TRUE(c);
  Table& t = **c;
  for (int i = 0; i < 5000; ++i)
    ASSERT_TRUE(t.appendRow({Value::character("ünïcode " + std::to_string(i)), Value::integer(i),
                             Value::character(i % 100 ? "" : "memo")}));
  EXPECT_EQ(t.recordCount(), 5000u);
  EXPECT_EQ(rtrim(text(t, 4001, "NAME")), "ünïcode 4000");
  EXPECT_EQ(text(t, 101, "M"), "memo");
  EXPECT_TRUE(t.tablePath().find(m_dir) == 0) << "spilled to a temporary file";
  ASSERT_TRUE(t.setDeleted(1, true));
  // Packing must work on the spilled file too.
  EXPECT_EQ(*t.pack(), 1u);
  EXPECT_EQ(t.recordCount(), 4999u);
  // The path is taken before close, to check afterwards that the temporary file was removed.
  std::string spilled = t.tablePath();
  ASSERT_TRUE(t.close());
  EXPECT_FALSE(std::filesystem::exists(spilled));
}

TEST_F(OpsTest, ACursorsMemoTextsSpillLikeItsRows) {
  FieldList f{makeField("N", FieldType::Integer), makeField("M", FieldType::Memo)};
  CursorOptions o;
  // The memo texts come to more than 200000 bytes and pass the limit, while 200 short records stay
  // far below it.
  o.spillBytes = 64 * 1024;
  o.tempDirectory = m_dir;
  auto c = Table::cursor(f, o);
  ASSERT_TRUE(c);
  Table& t = **c;
  // Few rows, long texts: the records stay small, the memo grows.
  const std::string text1k(1000, 'x');
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(t.appendRow({Value::integer(i), Value::character(text1k + std::to_string(i))}));
  EXPECT_FALSE(t.tablePath().find(m_dir) == 0) << "the records stay in memory";
  const std::string memo = t.memoPath();
  EXPECT_TRUE(memo.find(m_dir) == 0) << "the memo spilled to a temporary file: " << memo;
  EXPECT_EQ(text(t, 200, "M"), text1k + "199");
  // Changes a memo that has already spilled.
  ASSERT_TRUE(t.replace(3, 1, Value::character("short")));
  EXPECT_EQ(text(t, 3, "M"), "short");
  ASSERT_TRUE(t.close());
  EXPECT_FALSE(std::filesystem::exists(memo));
}

TEST_F(OpsTest, ACursorsRecordsAndMemoTextsCountTogetherTowardsItsSpill) {
  // Like a remote result of short texts: each part alone stays below the
  // threshold, together they pass it and the larger part spills.
  FieldList f{makeField("NAME", FieldType::Character, 40), makeField("M", FieldType::Memo)};
  CursorOptions o;
  o.spillBytes = 64 * 1024;
  o.tempDirectory = m_dir;
  auto c = Table::cursor(f, o);
  ASSERT_TRUE(c);
  Table& t = **c;
  const std::string text24(24, 'm');
  for (int i = 0; i < 1200; ++i)
    ASSERT_TRUE(t.appendRow({Value::character("name " + std::to_string(i)), Value::character(text24 + std::to_string(i))}));
  EXPECT_TRUE(t.tablePath().find(m_dir) == 0 || t.memoPath().find(m_dir) == 0) << "one part spilled";
  EXPECT_EQ(rtrim(text(t, 1200, "NAME")), "name 1199");
  EXPECT_EQ(text(t, 1200, "M"), text24 + "1199");
  ASSERT_TRUE(t.close());
}

TEST_F(OpsTest, ACursorsMemoTextsOfEveryLengthAroundItsBlocksComeBackWhole) {
  FieldList f{makeField("N", FieldType::Integer), makeField("M", FieldType::Memo)};
  CursorOptions o;
  o.spillBytes = 4096;  // the memo spills part-way
  o.tempDirectory = m_dir;
  auto c = Table::cursor(f, o);
  ASSERT_TRUE(c);
  Table& t = **c;
  // The lengths sit on and around multiples of 8. One round adds up to 6185 bytes, above the limit
  // of 4096, so the first round spills and later rounds add to the file.
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40, 1000, 5000};
  for (int round = 0; round < 3; ++round)
    for (std::size_t n : lengths)
      ASSERT_TRUE(t.appendRow({Value::integer(static_cast<int>(n)), Value::character(std::string(n, char('a' + round)))}));
  EXPECT_TRUE(t.memoPath().find(m_dir) == 0) << "the memo spilled";
  RecordNumber rec = 0;
  for (int round = 0; round < 3; ++round)
    for (std::size_t n : lengths) EXPECT_EQ(text(t, ++rec, "M"), std::string(n, char('a' + round))) << n;
  // A longer text moves its item, a shorter one keeps it: neighbours stay.
  ASSERT_TRUE(t.replace(6, 1, Value::character(std::string(30, 'z'))));
  ASSERT_TRUE(t.replace(7, 1, Value::character("y")));
  EXPECT_EQ(text(t, 6, "M"), std::string(30, 'z'));
  EXPECT_EQ(text(t, 7, "M"), "y");
  EXPECT_EQ(text(t, 8, "M"), std::string(17, 'a'));
  ASSERT_TRUE(t.close());
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class CreateTest : public ScratchDir {};

TEST_F(CreateTest, ReplacingATableThatIsOpenIsRefusedAndLosesNothing) {
  std::string p = path("open.dbf");
  auto t = Table::create(p, {makeField("A", FieldType::Character, 3)});
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->appendRow({Value::character("abc")}));
  // The replace option permits overwriting an existing file, but not one still in use here.
  auto again = Table::create(p, {makeField("B", FieldType::Numeric, 3)}, CreateOptions{.replace = true});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.status().message(), "File \"" + p + "\" is already open.");
  EXPECT_EQ(text(**t, 1, "A"), "abc");
  auto noReplace = Table::create(path("open.dbf"), {makeField("B", FieldType::Numeric, 3)});
  EXPECT_EQ(noReplace.status().code(), ErrorCode::Exists);
  EXPECT_FALSE((*t)->copyStructure(p));  // onto itself
  EXPECT_EQ((*t)->recordCount(), 1u);
}

TEST_F(CreateTest, FieldListsAreChecked) {
  // In order: no fields, a name that starts with a digit, a name of 12 characters, two names that
  // differ only in case, a text field that is too wide, and N(5,4), where a digit, the point and
  // four decimals need six characters.
  std::vector<FieldList> bad{{},
                             {makeField("1ABC", FieldType::Character, 3)},
                             {makeField("TOOLONGNAME1", FieldType::Character, 3)},
                             {makeField("A", FieldType::Character, 3), makeField("a", FieldType::Numeric, 3)},
                             {makeField("A", FieldType::Character, 300)},
                             {makeField("N", FieldType::Numeric, 5, 4)}};
  for (auto& f : bad) EXPECT_FALSE(Table::validateFields(f).isOk());
  EXPECT_TRUE(Table::validateFields({makeField("OK_1", FieldType::Numeric, 5, 2)}).isOk());
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class BatchedAppend : public ScratchDir {};

TEST_F(BatchedAppend, ReadsSeeRowsNotYetWrittenAndAKillLeavesAConsistentFile) {
  std::string p = path("b.dbf");
  {
    auto t = Table::create(p, {makeField("N", FieldType::Integer), makeField("C", FieldType::Character, 20)});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->appendRow({Value::integer(1), Value::character("one")}));
    EXPECT_EQ(text(**t, 1, "C"), "one                 ");  // read before the batch was written
    ASSERT_TRUE((*t)->appendRow({Value::integer(2)}));
    // Changes a row that may still be waiting in memory, so the change must not be lost when the
    // batch is written.
    ASSERT_TRUE((*t)->replace(2, 1, Value::character("two")));
    EXPECT_EQ((*t)->recordCount(), 2u);
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The child kills itself after the appends without closing, so whatever is still in memory is
    // lost.
    auto t = Table::open(p, OpenOptions{.exclusive = true});
    if (!t) _exit(2);
    for (int i = 3; i <= 30000; ++i)
      if (!(*t)->appendRow({Value::integer(i), Value::character("row")})) _exit(3);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  // The file must agree with its own header although the last batch may be missing.
  EXPECT_TRUE(t->damage().empty()) << t->damage().front();
  // Some of the child's rows must have arrived, but how many depends on the batches, so only the
  // range is checked.
  EXPECT_GT(t->recordCount(), 2u);
  EXPECT_LE(t->recordCount(), 30000u);
  // N equals the record number throughout, so sampling each 997th row finds shifted or
  // half-written records.
  for (RecordNumber r = 1; r <= t->recordCount(); r += 997) EXPECT_DOUBLE_EQ(number(*t, r, "N"), r);
  EXPECT_EQ(rtrim(text(*t, 2, "C")), "two");
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class Recovery : public ScratchDir {};

TEST_F(Recovery, LeftoversOfARunningRewriteAreLeftAlone) {
  std::string p = path("r.dbf");
  auto t = Table::create(p, {makeField("A", FieldType::Character, 3)});
  ASSERT_TRUE(t);
  // Stands in for the file of a rewrite under way while the table is still held open.
  writeFile(p + ".new", "in progress");
  // As long as another holder exists, the open must fail rather than delete the file.
  EXPECT_FALSE(Table::open(p));
  EXPECT_TRUE(std::filesystem::exists(p + ".new"));
  ASSERT_TRUE((*t)->close());
  // Nobody holds the table any more: the leftover of a dead rewrite goes.
  auto again = Table::open(p);
  ASSERT_TRUE(again) << again.status().message();
  EXPECT_FALSE(std::filesystem::exists(p + ".new"));
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class ContainerMember : public ScratchDir {};

TEST_F(ContainerMember, StructureChangeKeepsTheBacklink) {
  std::string p = copyFixture("container-tables/setup.dbf");
  std::filesystem::remove(path("setup.CDX"));  // the index is not the point here
  std::string bytes = readFile(p);
  // Clears the bit that says the table has an index, to match the index file just removed.
  bytes[28] = static_cast<char>(bytes[28] & ~0x01);
  writeFile(p, bytes);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  std::string backlink = t->backlink();
  ASSERT_FALSE(backlink.empty());
  // One more descriptor makes the header 32 bytes longer, so the backlink moves and must be
  // carried over.
  ASSERT_TRUE(t->addField(makeField("EXTRA", FieldType::Logical)));
  ASSERT_TRUE(t->close());
  auto again = mustOpen(p);
  EXPECT_EQ(again->backlink(), backlink);
  EXPECT_EQ(again->recordCount(), 3u);
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class SharedWriters : public ScratchDir {};

TEST_F(SharedWriters, AReplaceKeepsWhatAnotherProcessWroteToTheSameRow) {
  std::string p = path("s.dbf");
  {
    auto t = Table::create(p, {makeField("A", FieldType::Character, 4), makeField("B", FieldType::Character, 4)});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->appendRow({Value::character("a0"), Value::character("b0")}));
  }
  auto mine = mustOpen(p);
  ASSERT_TRUE(mine);
  EXPECT_EQ(text(*mine, 1, "A"), "a0  ");  // the row is now in this process's read window
  pid_t pid = fork();
  if (pid == 0) {
    auto other = Table::open(p);
    // Changes field A only, behind the parent's back.
    if (!other || !(*other)->replace(1, 0, Value::character("a1"))) _exit(1);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The replace has to start from the row as it is on disk. Writing back the copy read earlier,
  // with only B changed, would bring back a0 and undo the child's change.
  ASSERT_TRUE(mine->replace(1, 1, Value::character("b1")));
  EXPECT_EQ(text(*mine, 1, "A"), "a1  ");
  EXPECT_EQ(text(*mine, 1, "B"), "b1  ");
}

}  // namespace
}  // namespace tabula::table
