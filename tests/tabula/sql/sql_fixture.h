#pragma once
// Shared helpers of the SQL engine's tests: a scratch directory with small
// tables (people with a tag on NAME, UPPER(CITY) and AGE; orders that join
// them), and a runner that gives a statement's rows as text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/sql/engine.h"
#include "tabula/table/table.h"

namespace tabula::sql::testing {

using table::FieldType;
using table::makeField;

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    m_dir = std::filesystem::temp_directory_path() / ("qm_sql_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    m_engine.reset();
    if (!std::getenv("QM_KEEP")) std::filesystem::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::string dir() const { return m_dir.string(); }

  static Value d(int y, int m, int day) { return Value::date(dateFromYmd(y, m, day)); }
  static Value c(std::string s) { return Value::character(std::move(s)); }
  static Value n(double v) { return Value::number(v); }

  // Writes table `name`.dbf with `fields`, `rows` and tags "TAG:KEY".
  void makeTable(const std::string& name, const table::FieldList& fields, const std::vector<std::vector<Value>>& rows,
                 const std::vector<std::pair<std::string, std::string>>& tags = {}) {
    table::CreateOptions o;
    o.replace = true;
    auto t = table::Table::create(path(name + ".dbf"), fields, o);
    ASSERT_TRUE(t) << t.status().message();
    for (const auto& r : rows) ASSERT_TRUE((*t)->appendRow(r));
    for (const auto& [tag, key] : tags) {
      cdx::IndexOnOptions io;
      io.tag = tag;
      io.key = key;
      Status s = cdx::indexOn(**t, io);
      ASSERT_TRUE(s) << s.message();
    }
    ASSERT_TRUE((*t)->close());
  }

  // people: NAME C(12), CITY C(10), AGE N(3), HIRED D, ACTIVE L, SALARY N(8,2), NOTES M
  void makePeople() {
    makeTable("people",
              {makeField("NAME", FieldType::Character, 12), makeField("CITY", FieldType::Character, 10),
               makeField("AGE", FieldType::Numeric, 3), makeField("HIRED", FieldType::Date),
               makeField("ACTIVE", FieldType::Logical), makeField("SALARY", FieldType::Numeric, 8, 2),
               makeField("NOTES", FieldType::Memo)},
              {
                  {c("Smith"), c("Oslo"), n(41), d(2020, 1, 15), Value::logical(true), n(3500.5), c("first")},
                  {c("jones"), c("oslo"), n(29), d(2021, 6, 1), Value::logical(false), n(2800), c("")},
                  {c("Brown"), c("Bergen"), n(35), d(2019, 3, 9), Value::logical(true), n(4100.25), c("")},
                  {c("Smithson"), c("Tromso"), Value::blank(ValueType::Numeric), Value::blank(ValueType::Date),
                   Value::blank(ValueType::Logical), n(0), c("long notes")},
                  {c("Adams"), c("Bergen"), n(35), d(2022, 11, 30), Value::logical(true), n(1999.99), c("")},
              },
              {{"NAME", "NAME"}, {"CITY", "UPPER(CITY)"}, {"AGE", "AGE"}, {"HIRED", "HIRED"}});
    // orders: ID N(4), PERSON C(12), AMOUNT N(10,2), DAY D
    makeTable("orders",
              {makeField("ID", FieldType::Numeric, 4), makeField("PERSON", FieldType::Character, 12),
               makeField("AMOUNT", FieldType::Numeric, 10, 2), makeField("DAY", FieldType::Date)},
              {
                  {n(1), c("Smith"), n(10.5), d(2024, 1, 2)},
                  {n(2), c("Smith"), n(20), d(2024, 1, 3)},
                  {n(3), c("Brown"), n(7.25), d(2024, 2, 1)},
                  {n(4), c("Nobody"), n(1), d(2024, 2, 2)},
                  {n(5), c("Adams"), Value::blank(ValueType::Numeric), d(2024, 3, 1)},
              },
              {{"PERSON", "PERSON"}, {"ID", "ID"}});
  }

  Engine& engine(EngineOptions o = {}) {
    if (!m_engine) {
      if (o.directories.empty()) o.directories = {dir()};
      auto e = Engine::open(o);
      EXPECT_TRUE(e) << e.status().message();
      m_engine = std::move(*e);
    }
    return *m_engine;
  }

  // The rows of `sql` as lines of tab-separated texts (SQLite's text of
  // each value; NULL as "NULL"), or "ERROR: message".
  std::string rows(const std::string& sql, const std::vector<std::pair<std::string, Value>>& params = {}) {
    auto st = engine().prepare(sql);
    if (!st) return "ERROR: " + st.status().message();
    for (const auto& [name, v] : params) {
      int i = (*st)->parameterIndex(name);
      if (i == 0) return "ERROR: no parameter " + name;
      if (Status s = (*st)->bind(i, v); !s) return "ERROR: " + s.message();
    }
    std::string out;
    for (;;) {
      auto more = (*st)->step();
      if (!more) return out + "ERROR: " + more.status().message();
      if (!*more) break;
      for (int i = 0; i < (*st)->columnCount(); ++i) {
        if (i) out += "\t";
        out += (*st)->isNull(i) ? "NULL" : (*st)->text(i);
      }
      out += "\n";
    }
    return out;
  }

  std::string plan(const std::string& sql) {
    auto st = engine().prepare("EXPLAIN QUERY PLAN " + sql);
    if (!st) return "ERROR: " + st.status().message();
    std::string out;
    while (true) {
      auto more = (*st)->step();
      if (!more) return "ERROR: " + more.status().message();
      if (!*more) break;
      out += (*st)->text(3) + "\n";
    }
    return out;
  }

  std::filesystem::path m_dir;
  std::unique_ptr<Engine> m_engine;
};

}  // namespace tabula::sql::testing
