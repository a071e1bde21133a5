// What compiling tells the table engine (result type, key width, error
// position), the memory variable store, and inputs that must fail cleanly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_work_areas.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/expr/expression.h"

#include "allocation_counter.h"

namespace tabula::expr {
namespace {

using testing::FakeTable;
using testing::FakeWorkAreas;

// Gives the tests one table of four rows and an empty variable store. Even rows are Jones in
// Bergen and active, odd rows Smith in Oslo and inactive. Amounts are 0, 300, 600 and 900, and
// births fall on 2 January of 1980 to 1983. Expected values below are worked out from these rows.
class CompileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both settings change results: exact governs text comparison, and century the width of
    // DTOC(), so they are fixed before anything is compiled.
    Environment::current().exact = false;
    Environment::current().century = false;
    FakeTable t;
    t.alias = "people";
    t.fields = {{"name", ValueType::Character, 10},
                {"city", ValueType::Character, 8},
                {"amount", ValueType::Numeric, 10, 2},
                {"born", ValueType::Date, 8},
                {"active", ValueType::Logical, 1}};
    for (int i = 0; i < 4; ++i) {
      // Text is padded to the declared field width, as the key tests expect: Smith and five blanks
      // fill the ten places of name.
      t.rows.push_back({Value::character(i % 2 ? "Smith     " : "Jones     "),
                        Value::character(i % 2 ? "Oslo    " : "Bergen  "),
                        Value::number(i * 300.0), Value::date(dateFromYmd(1980 + i, 1, 2)),
                        Value::logical(i % 2 == 0)});
    }
    areas.tables = {t};
    // The context holds pointers to the fixture's members, so a test can move the current row or
    // assign a variable after compiling and the next evaluation sees it.
    ctx.areas = &areas;
    ctx.variables = &vars;
  }
  // For texts that must compile. Tests of compile errors call compileExpression() themselves to
  // look at the status.
  CompiledExpression compile(std::string_view text) {
    auto r = compileExpression(text, ctx);
    EXPECT_TRUE(r.isOk()) << text << ": " << r.status().message();
    return std::move(r.value());
  }

  // Constructed with the fixture, before SetUp() changes the settings, so it saves the earlier
  // ones and restores them after the test.
  EnvironmentGuard guard;
  FakeWorkAreas areas;
  MemoryVariables vars;
  EvalContext ctx;
};

struct ShapeCase {
  const char* expr;
  char type;
  int keyWidth;
};
// GoogleTest finds this overload through the argument's namespace and prints the expression in
// place of the raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.expr; }
class KeyShape : public CompileFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(KeyShape, TypeAndWidth) {
  CompiledExpression e = compile(GetParam().expr);
  EXPECT_EQ(static_cast<char>(e.resultType()), GetParam().type);
  EXPECT_EQ(e.keyWidth(), GetParam().keyWidth);
}

// Widths of joined text add up: UPPER(name) + DTOS(born) is 10 + 8 = 18. A numeric key takes 8
// whatever the field's declared width, here 10. ALLTRIM(name) gives 5, the trimmed length of both
// Jones and Smith. DTOC(born) is 8 because century is off; a four-digit year would make it 10.
INSTANTIATE_TEST_SUITE_P(Keys, KeyShape, ::testing::Values(
    ShapeCase{"UPPER(name) + DTOS(born)", 'C', 18}, ShapeCase{"name", 'C', 10},
    ShapeCase{"city + name", 'C', 18}, ShapeCase{"city - name", 'C', 18},
    ShapeCase{"amount", 'N', 8}, ShapeCase{"born", 'D', 8}, ShapeCase{"active", 'L', 1},
    ShapeCase{"DTOS(born) + STR(amount, 6)", 'C', 14}, ShapeCase{"LEFT(name, 4)", 'C', 4},
    ShapeCase{"SUBSTR(name, 3, 2)", 'C', 2}, ShapeCase{"PADR(city, 12)", 'C', 12},
    ShapeCase{"STR(amount)", 'C', 10}, ShapeCase{"IIF(active, name, SPACE(10))", 'C', 10},
    ShapeCase{"DTOC(born)", 'C', 8}, ShapeCase{"ALLTRIM(name)", 'C', 5},
    ShapeCase{"\"abc\"", 'C', 3}, ShapeCase{"city = \"Oslo\" .AND. amount > 500", 'L', 1},
    ShapeCase{"EVALUATE(\"amount\")", 'N', 8}));

// Offsets count from 0. A wrong token is reported at its start, so the star in the first text is
// at 4. Text that ends too early is reported at its length, 10 for the unclosed UPPER call. A type
// mismatch points at the operator, not at an operand.
TEST_F(CompileFixture, ErrorsReportTheirPosition) {
  struct {
    const char* text;
    std::size_t offset;
  } cases[] = {{"1 + * 2", 4}, {"UPPER(name", 10}, {"name + nosuch", 7}, {"amount > \"x\"", 7},
               {"(1", 2}, {"1 2", 2}, {"ghost.name", 0}};
  for (const auto& c : cases) {
    // Lies beyond every text here, so an offset that was left unset cannot pass for a right one.
    std::size_t offset = 999;
    auto r = compileExpression(c.text, ctx, {}, &offset);
    ASSERT_FALSE(r.isOk()) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
  }
}

// The filter is compiled once, and only the current row changes between evaluations. Row 1 is also
// in Oslo, but its amount of 300 fails the second condition.
TEST_F(CompileFixture, FilterOverRowsAndEndOfFile) {
  CompiledExpression f = compile("city = \"Oslo\" .AND. amount > 500");
  int hits = 0;
  for (std::size_t row = 0; row < 4; ++row) {
    areas.tables[0].current = row;
    auto r = f.evaluateCondition(ctx);
    ASSERT_TRUE(r.isOk());
    hits += r.value() ? 1 : 0;
  }
  EXPECT_EQ(hits, 1);  // row 3 only: Oslo with 900
  areas.tables[0].current = 4;  // end of file reads the blank row
  EXPECT_FALSE(f.evaluateCondition(ctx).value());
}

// Filters of field-constant comparisons joined by .AND. take a loop of their
// own; it must agree with the expression tree on every row, nulls, the blank
// row at the end of the file and both settings of exact included.
TEST_F(CompileFixture, ConjunctionLoopAgreesWithTheTreeOnEveryRow) {
  // Adds a row with a blank name, an empty date, and nulls for city, amount and active, so that
  // comparisons meet both blank and null operands.
  areas.tables[0].rows.push_back({Value::character("          "), Value::null(ValueType::Character),
                                  Value::null(ValueType::Numeric), Value::date(Date{}),
                                  Value::null(ValueType::Logical)});
  const char* texts[] = {
      "city = \"Oslo\" .AND. amount > 500", "city == \"Oslo\" .AND. amount >= 600",
      "city <> \"Os\" .AND. amount < 600 .AND. born > {^1980-06-01}",
      "amount = 300 .AND. city # \"Bergen\"", "city = \"\" .AND. born = {}",
      "amount != 0 .AND. name <= \"Jones\"", "name = \"Smith\" .AND. city = \"Oslo    \"",
      "born >= {^1982-01-02} .AND. amount <= 900 .AND. city > \"A\""};
  for (bool exact : {false, true}) {
    Environment::current().exact = exact;
    for (const char* text : texts) {
      // Compiled again for each setting, so that exact has the same value during compiling and
      // evaluating.
      CompiledExpression f = compile(text);
      // The bound is inclusive: the index one past the last row selects the blank row.
      for (std::size_t row = 0; row <= areas.tables[0].rows.size(); ++row) {
        areas.tables[0].current = row;
        auto tree = f.evaluate(ctx);
        auto loop = f.evaluateCondition(ctx);
        ASSERT_TRUE(tree.isOk() && loop.isOk()) << text;
        // evaluate() can answer null where evaluateCondition() has only true or false, so null has
        // to count as false for the two to agree.
        bool expected = !tree.value().isNull() && tree.value().boolean();
        EXPECT_EQ(loop.value(), expected) << text << " on row " << row << " exact " << exact;
      }
    }
  }
}

TEST_F(CompileFixture, KeyTextIsWrittenIntoTheCallersBuffer) {
  CompiledExpression key = compile("UPPER(name) + DTOS(born)");
  std::string out;
  areas.tables[0].current = 1;
  ASSERT_TRUE(key.evaluateText(ctx, out).isOk());
  // Row 1 holds Smith, born on 2 January 1981: the name keeps its padding to ten places, and the
  // date follows as eight digits.
  EXPECT_EQ(out, "SMITH     19810102");
  CompiledExpression number = compile("amount");
  // A numeric result is refused, not converted to text; in the same way a condition must be
  // logical.
  EXPECT_EQ(number.evaluateText(ctx, out).number(), kErrTypeMismatch);
  EXPECT_EQ(compile("amount").evaluateCondition(ctx).status().message(),
            "Operator/operand type mismatch.");
}

TEST_F(CompileFixture, FilterAndKeyEvaluationAllocateNothingAfterTheFirstRow) {
  std::vector<CompiledExpression> filters;
  for (const char* text :
       {"city = \"Oslo\" .AND. amount > 500 .OR. .NOT. active", "UPPER(name) = \"SMITH\"",
        "DTOS(born) > \"1981\"", "\"Os\" $ city", "BETWEEN(amount, 100, 500)",
        "INLIST(city, \"Oslo\", \"Bergen\")", "EMPTY(name) .OR. ALLTRIM(city) == \"Oslo\"",
        "born > {^1981-06-01} .AND. LEFT(name, 1) = \"S\""}) {
    filters.push_back(compile(text));
  }
  CompiledExpression key = compile("UPPER(name) + DTOS(born)");
  std::string out;
  // Room for the 18-character key is made beforehand, so writing it cannot make the caller's
  // string grow while allocations are counted.
  out.reserve(64);
  ASSERT_TRUE(key.evaluateText(ctx, out).isOk());  // warms the buffers
  // The first evaluation may still set up buffers inside the compiled expressions, so every filter
  // runs once before the counting starts.
  for (auto& f : filters) ASSERT_TRUE(f.evaluateCondition(ctx).isOk()) << f.text();
  testing::startCountingAllocations();
  for (std::size_t row = 0; row < 4; ++row) {
    areas.tables[0].current = row;
    // Results are dropped because assertion macros might allocate themselves and spoil the count.
    for (auto& f : filters) (void)f.evaluateCondition(ctx);
    (void)key.evaluateText(ctx, out);
  }
  EXPECT_EQ(testing::stopCountingAllocations(), 0);
  // The counter does count: a text Value longer than the small-string buffer.
  CompiledExpression copy = compile("name + name");
  // Without this check, a counter that never moved would also satisfy the zero above. Compiling
  // comes before the start, so that only the evaluation is counted.
  testing::startCountingAllocations();
  (void)copy.evaluate(ctx);
  EXPECT_GT(testing::stopCountingAllocations(), 0);
}

TEST_F(CompileFixture, EngineReadFailureReachesTheCaller) {
  CompiledExpression f = compile("amount > 5");
  // Set after compiling, so the failure arises when the row is read. Its message and number must
  // arrive unchanged, not replaced by an expression error.
  areas.failRead = Status::error(ErrorCode::Corrupt, "Memo file is damaged.", 41);
  auto r = f.evaluateCondition(ctx);
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().message(), "Memo file is damaged.");
  EXPECT_EQ(r.status().number(), 41);
}

// What an index may rely on to leave a tag alone: the fields a key reads
// when nothing else enters its value. Fields by their index in the table;
// "?" where the value may follow from anything else.
TEST_F(CompileFixture, FieldsReadAreKnownOnlyWhenNothingElseEntersTheValue) {
  ASSERT_TRUE(vars.assign("nLimit", Value::number(5)).isOk());
  struct Case {
    const char* expr;
    const char* fields;  // field indexes in reading order, "?" when unknown
  };
  const Case cases[] = {
      {"name", "0"},
      {"UPPER(name) + STR(amount, 10, 2)", "0 2"},
      {"DTOS(born) + city", "3 1"},
      {"IIF(active, name, city)", "4 0 1"},
      {"city = \"Oslo\" .AND. amount > 500", "1 2"},
      {"!active .OR. EMPTY(name)", "4 0"},
      {"people->name", "?"},
      {"1 + 2", ""},
      {"name + \"x\"", "0"},
      {"STR(RECNO(), 6) + name", "?"},
      {"DELETED()", "?"},
      {"!DELETED() .AND. amount > 0", "?"},
      {"DTOS(DATE()) + name", "?"},
      {"SECONDS() > amount", "?"},
      {"amount > nLimit", "?"},
      {"EVALUATE(\"name\")", "?"},
      {"RAND() > 0.5", "?"},
      {"TYPE(\"name\")", "?"},
  };
  for (const Case& c : cases) {
    CompiledExpression e = compile(c.expr);
    auto read = e.fieldsRead();
    std::string got = "?";
    if (read) {
      got.clear();
      for (const FieldRef& f : *read) got += (got.empty() ? "" : " ") + std::to_string(f.field);
    }
    EXPECT_EQ(got, c.fields) << c.expr;
  }
}

// DATE() has no operands, yet it is not constant: its value depends on the day it is evaluated.
TEST_F(CompileFixture, ConstantsAreFoldedAndKnown) {
  EXPECT_TRUE(compile("1 + 2 * 3").isConstant());
  EXPECT_TRUE(compile("UPPER(\"a\") + \"b\"").isConstant());
  EXPECT_FALSE(compile("amount + 1").isConstant());
  EXPECT_FALSE(compile("DATE()").isConstant());
}

// With requireNames off, an unknown name is looked up at evaluation instead of failing at compile
// time. The same compiled expression therefore fails, gives 21 * 2 = 42 once the variable exists,
// and fails again after its release.
TEST_F(CompileFixture, NamesOfProgramTextMayBeMadeLater) {
  CompileOptions late;
  late.requireNames = false;
  auto e = compileExpression("nLater * 2", ctx, late);
  ASSERT_TRUE(e.isOk());
  EXPECT_EQ(e->evaluate(ctx).status().message(), "Variable 'NLATER' is not found.");
  ASSERT_TRUE(vars.assign("nLater", Value::number(21)).isOk());
  EXPECT_EQ(e->evaluate(ctx).value().num(), 42);
  ASSERT_TRUE(vars.release("nLater").isOk());
  EXPECT_FALSE(e->evaluate(ctx).isOk());
}

// The m. prefix passes over the fields and is the way to reach a variable that a field of the same
// name hides.
TEST_F(CompileFixture, BareNamesAreFieldsBeforeVariables) {
  ASSERT_TRUE(vars.assign("name", Value::character("variable")).isOk());
  EXPECT_EQ(compile("name").evaluate(ctx).value().text(), "Jones     ");
  EXPECT_EQ(compile("m.name").evaluate(ctx).value().text(), "variable");
}

// Text that must fail with a message, never crash, hang or exhaust the stack.
TEST_F(CompileFixture, HostileTextFailsCleanly) {
  std::string deepParens(100000, '(');
  std::string deepNots;
  for (int i = 0; i < 50000; ++i) deepNots += ".NOT.";
  deepNots += ".T.";
  // Has no brackets at all, yet 50,000 additions must be refused as too complex, just like deep
  // nesting.
  std::string longChain = "amount";
  for (int i = 0; i < 50000; ++i) longChain += "+amount";
  std::string deepCalls;
  for (int i = 0; i < 5000; ++i) deepCalls += "ABS(";
  deepCalls += "1";
  for (int i = 0; i < 5000; ++i) deepCalls += ")";
  // The length of 3 is given explicitly because the text starts with a zero byte, at which a plain
  // C string would end.
  const std::string cases[] = {deepParens, deepNots, longChain, deepCalls,
                               std::string("\0\xff\xfe", 3), "{^", "[", "1e999999", "$", "->",
                               "a.", "m.", "\"\xc3", "{^2024-13-45}", "{^0000-01-01}",
                               "aList(", "EVALUATE(", "TYPE("};
  for (const std::string& text : cases) {
    auto r = evaluateExpression(text, ctx);
    // Shows only the first 40 characters, since some of these texts run to hundreds of thousands.
    ASSERT_FALSE(r.isOk()) << text.substr(0, 40);
    EXPECT_FALSE(r.status().message().empty());
  }
  EXPECT_EQ(evaluateExpression(deepParens, ctx).status().message(), "Expression is too complex.");
  EXPECT_EQ(evaluateExpression(longChain, ctx).status().message(), "Expression is too complex.");
}

// Every REPLICATE() keeps its text in a buffer of its own: without a budget
// for the whole expression, a short text could hold gigabytes.
TEST_F(CompileFixture, TextBuiltByOneExpressionIsBounded) {
  std::string many = "0";
  for (int i = 0; i < 8; ++i) many += " + LEN(REPLICATE(\"x\", 10000000))";
  auto r = evaluateExpression(many, ctx);
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().number(), kErrNoMemory);
  EXPECT_EQ(r.status().message(), "Insufficient memory.");
  auto fewer = evaluateExpression("LEN(REPLICATE(\"x\", 10000000)) + LEN(SPACE(10000000))", ctx);
  ASSERT_TRUE(fewer.isOk());
  EXPECT_EQ(fewer.value().num(), 20000000);
}

// The text of cSelf evaluates cSelf again, so nothing but a depth limit can end it. TYPE(cType)
// has an answer all the same: the text it examines is itself a TYPE() call, whose result is
// character, hence C.
TEST_F(CompileFixture, EvaluateCannotRecurseWithoutBound) {
  ASSERT_TRUE(vars.assign("cSelf", Value::character("EVALUATE(cSelf)")).isOk());
  EXPECT_EQ(evaluateExpression("EVALUATE(cSelf)", ctx).status().message(),
            "Expression is too complex.");
  ASSERT_TRUE(vars.assign("cType", Value::character("TYPE(cType)")).isOk());
  auto r = evaluateExpression("TYPE(cType)", ctx);
  ASSERT_TRUE(r.isOk());
  EXPECT_EQ(r.value().text(), "C");
}

TEST_F(CompileFixture, HugeTextsAreRefusedNotBuilt) {
  // Trying each start of 100,000 letters against 2,000 pattern letters would take about 200
  // million steps; this is refused as too complex.
  const char* backtracking =
      "LIKE(\"*\" + REPLICATE(\"a\", 2000) + \"b\", REPLICATE(\"a\", 100000))";
  EXPECT_EQ(evaluateExpression(backtracking, ctx).status().number(), kErrTooComplex);
  // The search text ends in a letter that does not occur, so a plain scan would compare about
  // 5,000 letters at nearly a million starts. AT() must still finish and answer 0, not found.
  auto r = evaluateExpression(
      "AT(REPLICATE(\"a\", 5000) + \"b\", REPLICATE(\"a\", 1000000))", ctx);
  ASSERT_TRUE(r.isOk());
  EXPECT_EQ(r.value().num(), 0);
  EXPECT_EQ(evaluateExpression("PADL(\"a\", 1E15)", ctx).status().number(), kErrStringTooLong);
  // Each of the 100,000 letters would become 1,000, a result of 100,000,000 characters.
  EXPECT_EQ(evaluateExpression("STRTRAN(REPLICATE(\"a\", 100000), \"a\", REPLICATE(\"b\", 1000))",
                               ctx)
                .status()
                .number(),
            kErrStringTooLong);
}

// ------------------------------------------------------------------ memory variables

TEST(MemoryVariables, PrivatesHideOuterOnesAndEndWithTheirLevel) {
  // Names are found whatever their case. The private declared on the inner level hides the public
  // variable without changing it, so the value 1 is back after popLevel().
  MemoryVariables v;
  ASSERT_TRUE(v.declarePublic("gTotal").isOk());
  ASSERT_TRUE(v.assign("gTotal", Value::number(1)).isOk());
  v.pushLevel();
  ASSERT_TRUE(v.declarePrivate("gTotal").isOk());
  ASSERT_TRUE(v.assign("gTotal", Value::number(2)).isOk());
  EXPECT_EQ(v.find("GTOTAL")->value.num(), 2);
  EXPECT_EQ(v.find("gtotal")->scope, VariableScope::Private);
  v.popLevel();
  EXPECT_EQ(v.find("gTotal")->value.num(), 1);
}

// From the inner level the private of the level above is visible and the local is not. The local
// is hidden rather than lost: it is found again once the inner level has ended.
TEST(MemoryVariables, LocalsAreSeenOnlyAtTheirOwnLevel) {
  MemoryVariables v;
  v.pushLevel();
  ASSERT_TRUE(v.declareLocal("nRow").isOk());
  ASSERT_TRUE(v.declarePrivate("cShared").isOk());
  v.pushLevel();
  EXPECT_EQ(v.find("nRow"), nullptr);
  EXPECT_NE(v.find("cShared"), nullptr);
  v.popLevel();
  EXPECT_NE(v.find("nRow"), nullptr);
  v.popLevel();
  EXPECT_EQ(v.find("nRow"), nullptr);
  EXPECT_EQ(v.find("cShared"), nullptr);
  v.popLevel();  // the outermost level stays
  EXPECT_EQ(v.level(), 0);
}

// The new private belongs to the level that assigned it, so it ends with that level.
TEST(MemoryVariables, AssigningAnUnknownNameMakesAPrivate) {
  MemoryVariables v;
  v.pushLevel();
  ASSERT_TRUE(v.assign("cNew", Value::character("x")).isOk());
  EXPECT_EQ(v.find("cNew")->scope, VariableScope::Private);
  v.popLevel();
  EXPECT_EQ(v.find("cNew"), nullptr);
}

TEST(MemoryVariables, BadNamesAndSubscriptsAreRefused) {
  MemoryVariables v;
  EXPECT_EQ(v.declarePublic("1abc").number(), kErrSyntax);
  EXPECT_EQ(v.assign("a b", Value::logical(true)).number(), kErrSyntax);
  // The two dimensions multiply to 1,000,000,000 elements, which is refused like an array with no
  // elements at all.
  EXPECT_EQ(v.declareArray("aBig", 1000000, 1000, VariableScope::Public).number(), kErrSubscript);
  EXPECT_EQ(v.declareArray("aNone", 0, 0, VariableScope::Public).number(), kErrSubscript);
  ASSERT_TRUE(v.declareArray("aGrid", 2, 2, VariableScope::Public).isOk());
  EXPECT_EQ(v.assignElement("aGrid", 3, 1, Value::logical(true)).number(), kErrSubscript);
  EXPECT_EQ(v.assignElement("nosuch", 1, 1, Value::logical(true)).number(), kErrVariableNotFound);
  EXPECT_EQ(v.release("nosuch").number(), kErrVariableNotFound);
}

// Elements are kept in one row-by-row sequence. Element 2 of the one-dimensional array has index
// 1, and in the 2 by 2 array that index belongs to row 1, column 2, so the 9 is found there.
TEST(MemoryVariables, RedimensioningKeepsElementsInOrder) {
  MemoryVariables v;
  ASSERT_TRUE(v.declareArray("a", 2, 0, VariableScope::Public).isOk());
  ASSERT_TRUE(v.assignElement("a", 2, 0, Value::number(9)).isOk());
  ASSERT_TRUE(v.declareArray("a", 2, 2, VariableScope::Public).isOk());
  const Variable* a = v.find("a");
  EXPECT_EQ(a->elements.size(), 4u);
  EXPECT_EQ(a->elements[1].num(), 9);
  EXPECT_EQ(MemoryVariables::elementIndex(*a, 1, 2), 1);
}

TEST(MemoryVariables, ListingShowsScopeTypeAndValueAndEveryElement) {
  // The listing writes dates with the current settings, so the test fixes them and the guard puts
  // the old ones back.
  EnvironmentGuard guard;
  Environment::current().dateFormat = DateFormat::American;
  Environment::current().century = false;
  MemoryVariables v;
  ASSERT_TRUE(v.declarePublic("gcName").isOk());
  ASSERT_TRUE(v.assign("gcName", Value::character("Quill")).isOk());
  ASSERT_TRUE(v.assign("nPrice", Value::number(12.5, NumericKind::Float, -1, 2)).isOk());
  ASSERT_TRUE(v.assign("dWhen", Value::date(dateFromYmd(2024, 3, 1))).isOk());
  ASSERT_TRUE(v.assign("xNone", Value::null(ValueType::Character)).isOk());
  ASSERT_TRUE(v.declareArray("aPair", 1, 2, VariableScope::Private).isOk());
  ASSERT_TRUE(v.assignElement("aPair", 1, 2, Value::logical(true)).isOk());
  std::vector<VariableListingRow> rows = v.listing();
  std::vector<std::string> lines;
  for (const auto& r : rows) {
    lines.push_back(r.name + r.element + "|" + r.scope + "|" + r.type + "|" + r.value);
  }
  // The variables come out in the reverse of the order they were made in. An array is followed by
  // its elements, which have no scope, and an unassigned element shows .F. The price keeps its two
  // decimals as 12.50, and a null is listed with type X although it was made as a character value.
  std::vector<std::string> expected = {
      "APAIR|Priv|A|",         "(   1,   1)||L|.F.",  "(   1,   2)||L|.T.",
      "XNONE|Priv|X|.NULL.",   "DWHEN|Priv|D|03/01/24", "NPRICE|Priv|N|12.50",
      "GCNAME|Pub|C|\"Quill\""};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace tabula::expr
