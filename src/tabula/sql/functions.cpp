#include "tabula/sql/functions.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/sql/engine.h"
#include "tabula/sql/values.h"
#include "tabula/sql/virtual_table.h"

namespace tabula::sql {

namespace {

// The language's functions offered in SQL: name, argument counts and what
// each argument is (C text, N number, D date, T datetime, d date or
// datetime, L logical, * as it comes; the last letter holds for the rest).
struct SqlFunction {
  const char* name;
  int minArgs;
  int maxArgs;
  const char* args;
};

constexpr SqlFunction kFunctions[] = {
    {"ALLTRIM", 1, 1, "C"},     {"LTRIM", 1, 1, "C"},       {"RTRIM", 1, 1, "C"},
    {"TRIM", 1, 1, "C"},        {"UPPER", 1, 1, "C"},       {"LOWER", 1, 1, "C"},
    {"PROPER", 1, 1, "C"},      {"LEFT", 2, 2, "CN"},       {"RIGHT", 2, 2, "CN"},
    {"SUBSTR", 2, 3, "CNN"},    {"LEN", 1, 1, "C"},         {"AT", 2, 3, "CCN"},
    {"ATC", 2, 3, "CCN"},       {"RAT", 2, 3, "CCN"},       {"OCCURS", 2, 2, "CC"},
    {"STRTRAN", 2, 6, "CCCNNN"}, {"STUFF", 4, 4, "CNNC"},   {"CHRTRAN", 3, 3, "CCC"},
    {"REPLICATE", 2, 2, "CN"},  {"SPACE", 1, 1, "N"},       {"PADL", 2, 3, "*NC"},
    {"PADR", 2, 3, "*NC"},      {"PADC", 2, 3, "*NC"},      {"CHR", 1, 1, "N"},
    {"ASC", 1, 1, "C"},         {"ISALPHA", 1, 1, "C"},     {"ISDIGIT", 1, 1, "C"},
    {"ISUPPER", 1, 1, "C"},     {"ISLOWER", 1, 1, "C"},     {"GETWORDCOUNT", 1, 2, "CC"},
    {"GETWORDNUM", 2, 3, "CNC"}, {"STR", 1, 3, "NNN"},      {"VAL", 1, 1, "C"},
    {"TRANSFORM", 1, 2, "*C"},  {"DTOC", 1, 2, "dN"},       {"CTOD", 1, 1, "C"},
    {"DTOS", 1, 1, "d"},        {"TTOC", 1, 2, "dN"},       {"CTOT", 1, 1, "C"},
    {"DTOT", 1, 1, "D"},        {"TTOD", 1, 1, "d"},        {"INT", 1, 1, "N"},
    {"ROUND", 2, 2, "NN"},      {"MOD", 2, 2, "NN"},        {"CEILING", 1, 1, "N"},
    {"FLOOR", 1, 1, "N"},       {"SQRT", 1, 1, "N"},        {"EXP", 1, 1, "N"},
    {"LOG", 1, 1, "N"},         {"LOG10", 1, 1, "N"},       {"SIGN", 1, 1, "N"},
    {"BETWEEN", 3, 3, "*"},     {"INLIST", 2, 26, "*"},     {"YEAR", 1, 1, "d"},
    {"MONTH", 1, 1, "d"},       {"DAY", 1, 1, "d"},         {"DOW", 1, 2, "dN"},
    {"CDOW", 1, 1, "d"},        {"CMONTH", 1, 1, "d"},      {"HOUR", 1, 1, "T"},
    {"MINUTE", 1, 1, "T"},      {"SEC", 1, 1, "T"},         {"GOMONTH", 2, 2, "dN"},
    {"WEEK", 1, 3, "dNN"},      {"NVL", 2, 2, "**"},        {"ISNULL", 1, 1, "*"},
    {"EMPTY", 1, 1, "*"},       {"ISBLANK", 1, 1, "*"},     {"VARTYPE", 1, 2, "*L"},
};

// The compiled call of one function with a given number of arguments, over
// variables of its own.
struct Call {
  std::unique_ptr<expr::MemoryVariables> variables;
  std::optional<expr::CompiledExpression> expression;
  std::vector<std::string> names;
};

struct FunctionState {
  const SqlFunction* fn = nullptr;
  std::map<int, Call> calls;  // by argument count
};

char argLetter(const SqlFunction& fn, int i) {
  std::size_t n = std::strlen(fn.args);
  if (n == 0) return '*';
  return fn.args[std::min<std::size_t>(static_cast<std::size_t>(i), n - 1)];
}

Value argumentValue(sqlite3_value* v, char letter) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return Value::null();
  auto text = [&]() {
    return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       static_cast<std::size_t>(sqlite3_value_bytes(v)));
  };
  switch (letter) {
    case 'D':
    case 'd':
    case 'T':
      if (type == SQLITE_TEXT) {
        std::string t = text();
        if (auto dt = parseIsoDateTime(t, true)) {
          if (letter == 'T' || t.size() > 10) return Value::dateTime(*dt);
          return Value::date(Date{dt->jdn});
        }
      }
      break;
    case 'N':
      if (type == SQLITE_TEXT) {
        int nt = sqlite3_value_numeric_type(v);
        if (nt == SQLITE_INTEGER || nt == SQLITE_FLOAT) return Value::number(sqlite3_value_double(v));
      }
      break;
    case 'L':
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return Value::logical(sqlite3_value_double(v) != 0);
      break;
    case 'C':
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return Value::character(text());
      break;
    default: break;
  }
  Value plain = plainValue(v);
  if (plain.type() == ValueType::Numeric && type == SQLITE_INTEGER)
    return Value::number(plain.num(), NumericKind::Float, -1, 0);
  return plain;
}

void callFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* state = static_cast<FunctionState*>(sqlite3_user_data(ctx));
  const SqlFunction& fn = *state->fn;
  // A blank field reads as NULL in SQL: EMPTY() and ISBLANK() call it empty.
  if ((std::string_view(fn.name) == "EMPTY" || std::string_view(fn.name) == "ISBLANK") &&
      sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 1);
    sqlite3_result_subtype(ctx, kLogicalSubtype);
    return;
  }
  Call& call = state->calls[argc];
  if (!call.expression) {
    call.variables = std::make_unique<expr::MemoryVariables>();
    std::string text = std::string(fn.name) + "(";
    for (int i = 0; i < argc; ++i) {
      call.names.push_back(fmt::format("SQLARG_{}", i + 1));
      text += (i ? ", " : "") + call.names.back();
    }
    text += ")";
    expr::EvalContext cx{nullptr, call.variables.get(), nullptr};
    expr::CompileOptions o;
    o.requireNames = false;
    auto compiled = expr::compileExpression(text, cx, o);
    if (!compiled) {
      sqlite3_result_error(ctx, fmt::format("{}(): {}", fn.name, compiled.status().message()).c_str(), -1);
      return;
    }
    call.expression = std::move(*compiled);
  }
  for (int i = 0; i < argc; ++i) {
    Value v = argumentValue(argv[i], argLetter(fn, i));
    if (Status s = call.variables->assign(call.names[static_cast<std::size_t>(i)], std::move(v)); !s) {
      sqlite3_result_error(ctx, s.message().c_str(), -1);
      return;
    }
  }
  expr::EvalContext cx{nullptr, call.variables.get(), nullptr};
  auto result = call.expression->evaluate(cx);
  if (!result) {
    sqlite3_result_error(ctx, fmt::format("{}(): {}", fn.name, result.status().message()).c_str(), -1);
    return;
  }
  resultOfValue(ctx, *result);
}

// TAG(n [, table]) and KEY(n [, table]).
void tagOrKey(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool key) {
  auto* engine = static_cast<Engine*>(sqlite3_user_data(ctx));
  SourceTable* src = nullptr;
  if (argc >= 2 && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    src = engine->source(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
  } else if (Statement* st = engine->internal().stepping) {
    if (st->tables().size() == 1) src = engine->source(*st->tables().begin());
  }
  if (!src) {
    sqlite3_result_error(ctx, key ? "KEY() reads the one table of the statement, or the table named in its second argument."
                                  : "TAG() reads the one table of the statement, or the table named in its second argument.",
                         -1);
    return;
  }
  sqlite3_int64 n = argc >= 1 ? sqlite3_value_int64(argv[0]) : 1;
  std::string out;
  if (table::StructuralIndex* index = src->table->structuralIndex()) {
    auto tags = index->tags();
    if (n >= 1 && n <= static_cast<sqlite3_int64>(tags.size())) {
      const table::TagInfo& t = tags[static_cast<std::size_t>(n - 1)];
      out = key ? t.key : t.name;
    }
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void tagFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) { tagOrKey(ctx, argc, argv, false); }
void keyFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) { tagOrKey(ctx, argc, argv, true); }

std::set<std::string> sqliteFunctions(sqlite3* db) {
  std::set<std::string> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT DISTINCT upper(name) FROM pragma_function_list", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  if (out.empty())  // no function list: the ones every SQLite has
    for (const char* n : {"LTRIM", "RTRIM", "TRIM", "UPPER", "LOWER", "SUBSTR", "ROUND", "MAX", "MIN", "IIF", "LIKE"})
      out.insert(n);
  return out;
}

}  // namespace

Status registerFunctions(sqlite3* db, Engine& engine) {
  const std::set<std::string> existing = sqliteFunctions(db);
  for (const SqlFunction& fn : kFunctions) {
    if (existing.count(fn.name)) continue;
    auto* state = new FunctionState{&fn, {}};
    const bool varies = true;  // the switches, the clock
    for (int n = fn.minArgs; n <= fn.maxArgs; ++n) {
      int flags = SQLITE_UTF8 | (varies ? 0 : SQLITE_DETERMINISTIC);
      // One state for all counts; it goes with the last registration.
      void (*destroy)(void*) = nullptr;
      if (n == fn.maxArgs) destroy = [](void* p) { delete static_cast<FunctionState*>(p); };
      if (sqlite3_create_function_v2(db, fn.name, n, flags, state, callFunction, nullptr, nullptr, destroy) != SQLITE_OK)
        return Status::error(ErrorCode::Io, fmt::format("The SQL function {} could not be registered.", fn.name));
    }
  }
  for (int n = 0; n <= 2; ++n) {
    sqlite3_create_function_v2(db, "TAG", n, SQLITE_UTF8, &engine, tagFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "KEY", n, SQLITE_UTF8, &engine, keyFunction, nullptr, nullptr, nullptr);
  }
  return Status::ok();
}

}  // namespace tabula::sql
