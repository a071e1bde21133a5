// The process's default work areas: one set for every caller, whose tables
// are closed, their gathered rows written, when the process ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "table_test_support.h"
#include "tabula/expr/expression.h"
#include "tabula/table/work_areas.h"

namespace tabula::table {
namespace {
using namespace testing;

class DefaultAreas : public ScratchDir {
 protected:
  void TearDown() override {
    (void)defaultWorkAreas().closeAll();
    ScratchDir::TearDown();
  }
};

TEST_F(DefaultAreas, EveryCallerSeesTheSameAreas) {
  auto t = Table::create(path("city.dbf"), {makeField("NAME", FieldType::Character, 10)});
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->appendRow({Value::character("Oslo")}));
  ASSERT_TRUE((*t)->close());
  EXPECT_EQ(&defaultWorkAreas(), &defaultWorkAreas());
  auto area = defaultWorkAreas().use(path("city.dbf"), "");
  ASSERT_TRUE(area) << area.status().message();
  // The expression language reaches the area through the set's context.
  auto ctx = defaultWorkAreas().context();
  auto e = expr::compileExpression("ALIAS() + \"/\" + TRIM(city.name)", ctx);
  ASSERT_TRUE(e) << e.status().message();
  (void)defaultWorkAreas().table()->goTop();
  auto v = e->evaluate(ctx);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text(), "CITY/Oslo");
}

// Exclusive appends are gathered in memory; a process that ends with the
// table still open in the default areas must not lose them, whatever order
// the engine's own registries were made in.
TEST_F(DefaultAreas, OpenTablesAreWrittenWhenTheProcessEnds) {
  std::string p = path("rows.dbf");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WorkAreaSet& areas = defaultWorkAreas();  // made before any table is opened
    auto t = Table::create(p, {makeField("ID", FieldType::Numeric, 6)});
    if (!t) ::_exit(2);
    for (int i = 1; i <= 50; ++i)
      if (!(*t)->appendRow({Value::number(i)})) ::_exit(3);
    if (!areas.adopt(std::move(*t), "ROWS")) ::_exit(4);
    std::exit(0);  // static destructors run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto t = Table::open(p);
  ASSERT_TRUE(t) << t.status().message();
  EXPECT_TRUE((*t)->damage().empty());
  EXPECT_EQ((*t)->recordCount(), 50u);
}

}  // namespace
}  // namespace tabula::table
