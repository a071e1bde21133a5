// Tables of a database container whose tags name fields by their long
// names: with the container beside the table the long names come from it;
// without it a long name finds the field its first ten characters name;
// when neither finds the field the tag is read from its stored keys and
// the changes that need its keys are refused.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cdx_test_support.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace cdxtest;
using tabula::ErrorCode;
using tabula::Status;
using tabula::Value;
using tabula::table::Table;
using tabula::table::WorkAreaSet;
namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies container-tables/`name`.* into `dir`, writable.
void copyTable(const TempDir& dir, const std::string& name) {
  for (const char* ext : {".dbf", ".CDX", ".FPT"}) {
    const std::string from = fixturePath("container-tables/" + name + ext);
    if (!fs::exists(from)) continue;
    fs::copy_file(from, dir.file(name + ext));
    fs::permissions(dir.file(name + ext), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// One row of a database container.
struct Row {
  int id;
  int parent;
  std::string type;
  std::string name;
  bool deleted = false;
};

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A database container file, byte by byte: a 0x30 table (flags 0x07) of
// OBJECTID I, PARENTID I, OBJECTTYPE C(10), OBJECTNAME C(128), PROPERTY M,
// CODE M, RIINFO C(6), USER M; the memo columns hold no blocks.
std::string containerBytes(const std::vector<Row>& rows) {
  struct Column {
    const char* name;
    char type;
    int width;
  };
  const Column columns[] = {{"OBJECTID", 'I', 4},   {"PARENTID", 'I', 4}, {"OBJECTTYPE", 'C', 10},
                            {"OBJECTNAME", 'C', 128}, {"PROPERTY", 'M', 4}, {"CODE", 'M', 4},
                            {"RIINFO", 'C', 6},       {"USER", 'M', 4}};
  const int n = 8;
  const int headerLength = 32 + 32 * n + 1 + 263;
  int recordLength = 1;
  for (const Column& c : columns) recordLength += c.width;
  std::string h(headerLength, '\0');
  h[0] = '\x30';
  h[1] = 24, h[2] = 3, h[3] = 15;
  put32(h, 4, static_cast<std::uint32_t>(rows.size()));
  h[8] = static_cast<char>(headerLength & 0xFF), h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recordLength & 0xFF), h[11] = static_cast<char>(recordLength >> 8);
  h[28] = '\x07';
  h[29] = '\x03';
  int displacement = 1;
  for (int i = 0; i < n; ++i) {
    const std::size_t at = 32 + 32 * static_cast<std::size_t>(i);
    std::memcpy(h.data() + at, columns[i].name, std::strlen(columns[i].name));
    h[at + 11] = columns[i].type;
    put32(h, at + 12, static_cast<std::uint32_t>(displacement));
    h[at + 16] = static_cast<char>(columns[i].width);
    if (columns[i].type != 'C') h[at + 18] = '\x04';
    displacement += columns[i].width;
  }
  h[32 + 32 * n] = '\x0D';
  for (const Row& r : rows) {
    std::string rec(recordLength, ' ');
    rec[0] = r.deleted ? '*' : ' ';
    put32(rec, 1, static_cast<std::uint32_t>(r.id));
    put32(rec, 5, static_cast<std::uint32_t>(r.parent));
    rec.replace(9, r.type.size(), r.type);
    rec.replace(19, r.name.size(), r.name);
    for (int at : {147, 151, 161}) put32(rec, static_cast<std::size_t>(at), 0);
    h += rec;
  }
  h += '\x1A';
  return h;
}

// The long names of contacts.dbf's 29 fields, in field order. FAX_NUMBER is
// given one whose first ten characters are not its stored name, so that only
// the container can find it.
const std::vector<std::string> kContactNames = {
    "contact_id",       "first_name",      "last_name",         "dear",          "address",
    "city",             "state",           "postalcode",        "region",        "country",
    "company_name",     "title",           "work_phone",        "work_extension", "home_phone",
    "mobile_phone",     "facsimile_number", "email_name",       "birthdate",     "last_meeting",
    "contact_type_id",  "referred_by",     "notes",             "marital_status", "spouse_name",
    "spouses_interests", "children_names", "home_town",         "contacts_interests"};

// A container holding the tables calls (first, with fields of its own) and
// contacts, with a deleted field row of contacts among the live ones.
std::vector<Row> sampleContainer(std::size_t contactFields = kContactNames.size()) {
  std::vector<Row> rows = {{1, 1, "Database", "Database"}, {2, 1, "Table", "calls"},
                           {3, 2, "Field", "call_id"},       {4, 2, "Field", "contact_id"},
                           {5, 1, "Table", "contacts"}};
  for (std::size_t i = 0; i < contactFields; ++i) {
    rows.push_back({static_cast<int>(10 + i), 5, "Field", kContactNames[i]});
    if (i == 3) rows.push_back({9, 5, "Field", "old_field", true});
  }
  rows.push_back({60, 5, "Index", "type_id"});
  return rows;
}

CompoundIndex& compound(Table& t) {
  auto* ci = dynamic_cast<CompoundIndex*>(t.structuralIndex());
  EXPECT_NE(ci, nullptr) << t.indexProblem();
  return *ci;
}

std::vector<std::uint32_t> orderOf(Table& t) {
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(t.goTop());
  while (!t.eof()) {
    out.push_back(t.recno());
    EXPECT_TRUE(t.skip(1));
  }
  return out;
}

std::vector<std::uint32_t> backwardsOf(Table& t) {
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(t.goBottom());
  while (!t.bof()) {
    out.push_back(t.recno());
    EXPECT_TRUE(t.skip(-1));
  }
  return out;
}

// Contacts by their type (1: records 2, 4, 5; 2: records 1, 3).
const std::vector<std::uint32_t> kByType = {2, 4, 5, 1, 3};

class ContainerTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }

  std::unique_ptr<Table> open(const std::string& path) {
    auto t = Table::open(path, {.exclusive = true});
    EXPECT_TRUE(t.isOk()) << t.status().message();
    return t ? std::move(t.value()) : nullptr;
  }

  // How many rows `filter` leaves visible, or the compile error.
  static std::string countWhere(WorkAreaSet& areas, const std::string& filter) {
    if (Status s = areas.setFilter(filter, 1); !s) return s.message();
    auto n = areas.table(1)->visibleCount();
    return n ? std::to_string(n.value()) : n.status().message();
  }
};

TEST_F(ContainerTables, LongNamesComeFromTheContainerBesideTheTable) {
  TempDir dir{"qm_dbc_"};
  copyTable(dir, "contacts");
  // The backlink names sample-db-test.dbc; the file is found whatever its case.
  writeFile(dir.file("Sample-DB-Test.DBC"), containerBytes(sampleContainer()));
  auto t = open(dir.file("contacts.dbf"));
  ASSERT_TRUE(t);
  const int type = t->fieldIndex("CONTACT_TY");
  EXPECT_EQ(t->longFieldName(type), "contact_type_id");
  EXPECT_EQ(t->longFieldName(t->fieldIndex("DEAR")), "dear");  // the deleted row is skipped
  EXPECT_EQ(t->resolveFieldName("FACSIMILE_NUMBER"), t->fieldIndex("FAX_NUMBER"));
  // The container's names are the long names: a cut that is none finds nothing.
  EXPECT_EQ(t->resolveFieldName("company_naXYZ"), -1);
  EXPECT_TRUE(compound(*t).problems().empty()) << compound(*t).problems()[0];
  ASSERT_TRUE(t->setOrder("TYPE_ID"));
  EXPECT_EQ(orderOf(*t), kByType);

  // Appends and replaces keep the tag, whose key is computed again.
  auto rec = t->appendBlank();
  ASSERT_TRUE(rec.isOk()) << rec.status().message();
  ASSERT_TRUE(t->replace(*rec, type, Value::number(0)));
  ASSERT_TRUE(t->replace(3, type, Value::number(1)));
  EXPECT_EQ(orderOf(*t), (std::vector<std::uint32_t>{6, 2, 3, 4, 5, 1}));
  auto found = t->seek(Value::number(2));
  ASSERT_TRUE(found.isOk()) << found.status().message();
  EXPECT_TRUE(found->found);
  EXPECT_EQ(t->recno(), 1u);

  // Expressions name the fields by either name.
  const std::string path = t->tablePath();
  WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(t), "contacts").isOk());
  ASSERT_TRUE(areas.table(1)->setOrder(""));
  EXPECT_EQ(countWhere(areas, "contact_type_id = 1"), "4");
  EXPECT_EQ(countWhere(areas, "contacts.contact_type_id = CONTACT_TY"), "6");
  EXPECT_EQ(countWhere(areas, "EMPTY(facsimile_number) .OR. !EMPTY(fax_number)"), "6");
}

TEST_F(ContainerTables, WithoutTheContainerALongNameFindsTheFieldOfItsFirstTenCharacters) {
  TempDir dir{"qm_dbc_"};
  copyTable(dir, "contacts");
  auto t = open(dir.file("contacts.dbf"));
  ASSERT_TRUE(t);
  const int type = t->fieldIndex("CONTACT_TY");
  EXPECT_EQ(t->longFieldName(type), "");
  EXPECT_EQ(t->resolveFieldName("contact_type_id"), type);
  EXPECT_EQ(t->resolveFieldName("contact_type_id + 1"), -1);
  EXPECT_EQ(t->resolveFieldName("facsimile_number"), -1);
  EXPECT_TRUE(compound(*t).problems().empty()) << compound(*t).problems()[0];
  ASSERT_TRUE(t->setOrder("TYPE_ID"));
  EXPECT_EQ(orderOf(*t), kByType);
  ASSERT_TRUE(t->replace(2, type, Value::number(3)));
  EXPECT_EQ(orderOf(*t), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
  EXPECT_TRUE(compound(*t).check().sound());

  WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(t), "contacts").isOk());
  EXPECT_EQ(countWhere(areas, "contact_type_id = 1"), "2");
  EXPECT_EQ(countWhere(areas, "EMPTY(facsimile_number)"), "Variable 'FACSIMILE_NUMBER' is not found.");
}

TEST_F(ContainerTables, AContainerOutOfStepWithTheTableIsNotUsed) {
  TempDir dir{"qm_dbc_"};
  copyTable(dir, "contacts");
  // One field row short: the names cannot be matched to the fields.
  writeFile(dir.file("sample-db-test.dbc"), containerBytes(sampleContainer(kContactNames.size() - 1)));
  auto t = open(dir.file("contacts.dbf"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->longFieldName(0), "");
  EXPECT_EQ(t->resolveFieldName("facsimile_number"), -1);
  EXPECT_EQ(t->resolveFieldName("contact_type_id"), t->fieldIndex("CONTACT_TY"));
  ASSERT_TRUE(t->setOrder("TYPE_ID"));
  EXPECT_EQ(orderOf(*t), kByType);
}

// Every tag of every container-tables fixture is usable without the container.
TEST_F(ContainerTables, EveryFixtureTagGivesItsOrderWithoutTheContainer) {
  struct Case {
    const char* table;
    const char* tag;
    const char* field;
  };
  for (const Case& c : {Case{"calls", "CALL_ID", "CALL_ID"}, Case{"calls", "CONTACT_ID", "CONTACT_ID"},
                        Case{"contacts", "CONTACT_ID", "CONTACT_ID"}, Case{"contacts", "TYPE_ID", "CONTACT_TY"},
                        Case{"setup", "KEY_NAME", "KEY_NAME"}, Case{"types", "TYPE_ID", "CONTACT_TY"}}) {
    auto t = Table::open(fixturePath(std::string("container-tables/") + c.table + ".dbf"), {.readOnly = true});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    EXPECT_TRUE(compound(*t.value()).problems().empty()) << c.table << ": " << compound(*t.value()).problems()[0];
    ASSERT_TRUE(t.value()->setOrder(c.tag)) << c.table << " " << c.tag;
    std::vector<std::uint32_t> order = orderOf(*t.value());
    ASSERT_EQ(order.size(), t.value()->recordCount()) << c.table << " " << c.tag;
    const int f = t.value()->fieldIndex(c.field);
    for (std::size_t i = 1; i < order.size(); ++i) {
      Value a = t.value()->value(order[i - 1], f).value(), b = t.value()->value(order[i], f).value();
      if (a.type() == tabula::ValueType::Numeric) {
        EXPECT_LE(a.num(), b.num()) << c.table << " " << c.tag << " " << i;
      } else {
        EXPECT_LE(a.text(), b.text()) << c.table << " " << c.tag << " " << i;
      }
    }
  }
}

// Gives the TYPE_ID tag of the copy of contacts in `dir` another key
// expression of the same length.
void retypeKey(const TempDir& dir, const std::string& expression) {
  std::string cdx = readFile(dir.file("contacts.CDX"));
  for (std::size_t at = cdx.find("contact_type_id"); at != std::string::npos;
       at = cdx.find("contact_type_id", at))
    cdx.replace(at, expression.size(), expression);
  writeFile(dir.file("contacts.CDX"), cdx);
}

// A short name that is no field is no long name: the tag is damaged, as in
// a free table.
TEST_F(ContainerTables, AnUnknownShortNameLeavesTheTagDamaged) {
  TempDir dir{"qm_dbc_"};
  copyTable(dir, "contacts");
  retypeKey(dir, "kontakt_ty+0000");
  auto t = open(dir.file("contacts.dbf"));
  ASSERT_TRUE(t);
  ASSERT_EQ(compound(*t).problems().size(), 1u);
  EXPECT_NE(compound(*t).problems()[0].find("is damaged: its expression does not compile"), std::string::npos)
      << compound(*t).problems()[0];
  EXPECT_EQ(t->setOrder("TYPE_ID").code(), ErrorCode::Corrupt);
  EXPECT_TRUE(t->appendBlank().isOk());
}

// The tag names a long name that neither the container nor the stored names give.
TEST_F(ContainerTables, ATagWhoseKeyCannotBeComputedIsReadButNotChanged) {
  TempDir dir{"qm_dbc_"};
  copyTable(dir, "contacts");
  retypeKey(dir, "kontakt_type_id");
  const std::string tableBytes = readFile(dir.file("contacts.dbf"));

  auto t = open(dir.file("contacts.dbf"));
  ASSERT_TRUE(t);
  CompoundIndex& ci = compound(*t);
  ASSERT_EQ(ci.problems().size(), 1u);
  const std::string refusal = ci.problems()[0];
  EXPECT_NE(refusal.find("Tag TYPE_ID"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("cannot be computed without the table's database container file "
                         "sample-db-test.dbc"),
            std::string::npos)
      << refusal;

  // Reading: order, both ways, seek by the stored keys.
  ASSERT_TRUE(t->setOrder("TYPE_ID"));
  EXPECT_EQ(orderOf(*t), kByType);
  EXPECT_EQ(backwardsOf(*t), (std::vector<std::uint32_t>{3, 1, 5, 4, 2}));
  auto found = t->seek(Value::number(2));
  ASSERT_TRUE(found.isOk()) << found.status().message();
  EXPECT_TRUE(found->found);
  EXPECT_EQ(t->recno(), 1u);
  ASSERT_TRUE(t->skip(1));
  EXPECT_EQ(t->recno(), 3u);
  found = t->seek(Value::number(7));
  ASSERT_TRUE(found.isOk());
  EXPECT_FALSE(found->found);
  EXPECT_EQ(t->seek(Value::character("2")).status().code(), ErrorCode::Type);
  auto position = t->visiblePosition(5);
  ASSERT_TRUE(position.isOk());
  EXPECT_EQ(position.value(), std::optional<std::uint64_t>(2));

  // Changes that need its key are refused, and the table stays as it was.
  const int type = t->fieldIndex("CONTACT_TY");
  struct Change {
    const char* what;
    std::function<Status()> run;
  };
  const std::vector<Change> changes = {
      {"append", [&] { return t->appendBlank().status(); }},
      {"replace", [&] { return t->replace(2, type, Value::number(3)); }},
      {"pack", [&] { return t->pack().status(); }},
      {"reindex", [&] { return reindex(*t); }},
  };
  for (const Change& c : changes) {
    Status s = c.run();
    EXPECT_EQ(s.code(), ErrorCode::ReadOnly) << c.what;
    EXPECT_EQ(s.message(), refusal) << c.what;
  }
  EXPECT_EQ(t->recordCount(), 5u);
  ASSERT_TRUE(t->flush());
  EXPECT_EQ(readFile(dir.file("contacts.dbf")), tableBytes);
  EXPECT_EQ(ci.tagCount(), 2u);

  // A deletion leaves the key as it is: the tag has no FOR. Deleted rows
  // are hidden, so the walk steps over record 4.
  ASSERT_TRUE(t->setDeleted(4, true));
  EXPECT_EQ(orderOf(*t), (std::vector<std::uint32_t>{2, 5, 1, 3}));
  EXPECT_TRUE(t->indexProblem().empty()) << t->indexProblem();
  EXPECT_TRUE(ci.check().sound());
  ASSERT_TRUE(t->setDeleted(4, false));
  ASSERT_TRUE(t->setOrder("CONTACT_ID"));
  EXPECT_EQ(orderOf(*t), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

// With a FOR, deleting can change which records the tag holds: refused too.
TEST_F(ContainerTables, ATagWithForWhoseKeyCannotBeComputedRefusesDeletion) {
  TempDir dir{"qm_dbc_"};
  copyTable(dir, "contacts");
  {
    auto t = open(dir.file("contacts.dbf"));
    ASSERT_TRUE(t);
    ASSERT_TRUE(indexOn(*t, IndexOnOptions{"LIVE_TYPE", "contact_type_id", "!DELETED()"}));
    ASSERT_TRUE(t->close());
  }
  retypeKey(dir, "kontakt_type_id");
  auto t = open(dir.file("contacts.dbf"));
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->setOrder("LIVE_TYPE"));
  EXPECT_EQ(orderOf(*t), kByType);
  Status s = t->setDeleted(4, true);
  EXPECT_EQ(s.code(), ErrorCode::ReadOnly);
  EXPECT_NE(s.message().find("Tag LIVE_TYPE "), std::string::npos) << s.message();
  auto deleted = t->isDeleted(4);
  ASSERT_TRUE(deleted.isOk());
  EXPECT_FALSE(deleted.value());
}

}  // namespace
