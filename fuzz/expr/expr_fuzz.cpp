// libFuzzer target: any text as an expression, compiled and evaluated over a
// small table and a few memory variables. Compiling must give an expression
// or a failure with a message; evaluating must give a value or a failure with
// a message; nothing may crash, hang or exhaust the stack.
//
// Input layout: the first byte picks switches (exact, ANSI, century, date
// format), the rest is the expression text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/fake_work_areas.h"

namespace {

using namespace tabula;
using namespace tabula::expr;

testing::FakeWorkAreas& areas() {
  static testing::FakeWorkAreas a = [] {
    testing::FakeWorkAreas w;
    testing::FakeTable t;
    t.alias = "people";
    t.fields = {{"name", ValueType::Character, 10},
                {"amount", ValueType::Numeric, 10, 2},
                {"born", ValueType::Date, 8},
                {"active", ValueType::Logical, 1},
                {"note", ValueType::Character, 20},
                {"stamp", ValueType::DateTime, 8}};
    t.rows = {{Value::character("Smith     "), Value::number(750), Value::date(dateFromYmd(1980, 5, 17)),
               Value::logical(true), Value::null(ValueType::Character),
               Value::dateTime(DateTime{dateFromYmd(2024, 3, 1).jdn, 3600000})},
              {Value::character("Ærøskøbing"), Value::number(-0.5), Value::date(Date{}),
               Value::logical(false), Value::character("note"), Value::dateTime(DateTime{})}};
    t.tags = {"NAME"};
    t.keys = {"UPPER(name)"};
    t.order = "NAME";
    w.tables = {t};
    return w;
  }();
  return a;
}

void check(const Status& s) {
  if (!s.isOk() && s.message().empty()) std::abort();  // a failure the user could not read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  EnvironmentGuard guard;
  Environment& env = Environment::current();
  env.exact = (data[0] & 1) != 0;
  env.ansi = (data[0] & 2) != 0;
  env.century = (data[0] & 4) != 0;
  env.dateFormat = static_cast<DateFormat>((data[0] >> 3) % 11);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  MemoryVariables vars;
  (void)vars.assign("cText", Value::character("EVALUATE(cText)"));
  (void)vars.assign("nCount", Value::number(3));
  (void)vars.declareArray("aList", 2, 2, VariableScope::Private);
  EvalContext ctx{&areas(), &vars};

  for (std::size_t row = 0; row < 3; ++row) {
    areas().tables[0].current = row;  // 2 = end of file
    for (bool late : {false, true}) {
      CompileOptions options;
      options.requireNames = !late;
      options.sqlComparison = late;
      auto compiled = compileExpression(text, ctx, options);
      if (!compiled) {
        check(compiled.status());
        continue;
      }
      auto value = compiled->evaluate(ctx);
      if (!value) check(value.status());
      auto condition = compiled->evaluateCondition(ctx);
      if (!condition) check(condition.status());
      std::string key;
      check(compiled->evaluateText(ctx, key));
    }
  }
  return 0;
}
