#pragma once
// The compiled form of a command-language program and its compiler.
//
//   auto program = lang::compileProgram(text);        // never fails as a whole
//   for (auto& e : program->errors) report(e.line, e.message, e.source);
//   if (program->errors.empty()) runner.run(*program);
//
// A program is a flat list of statements; control structures become jumps,
// matched while compiling, so a program that compiles has no open or
// stray structure. Expressions are kept as text and compiled by the runner
// when first run (and again when the open tables change, since names are
// bound to fields then); their syntax is checked here.
// Thread-safety: a compiled program is read by one runner at a time (the
// expressions it caches are compiled in place).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/expr/expression.h"

namespace tabula::lang {

// A numeric expression in one of the few shapes loops are made of (i + 1,
// i < n, i % 2 = 0): memory variables and constants under one operator and
// at most one comparison. The runner computes these itself, as the
// expression engine would, while the variables hold numbers (see
// Runner::fastValue()).
struct FastTerm {
  std::string name;  // upper case; empty: a constant
  double value = 0;
  std::int16_t decimals = 0;
  mutable const void* variable = nullptr;  // the variable found, good while
  mutable const void* store = nullptr;     // the store's generation holds
  mutable std::uint64_t generation = 0;
};
struct FastArith {
  FastTerm a, b;
  char op = 0;  // + - * %, or 0: a alone
};
struct FastNumeric {
  FastArith left, right;
  char cmp = 0;  // = # < > l (<=) g (>=), or 0: left alone, a number
};

// An expression of a statement, compiled on first use.
struct Expr {
  std::string text;
  bool macro = false;  // holds &name substitutions, expanded when run
  // The compiled form and the runner's table epoch it was compiled under.
  mutable std::optional<expr::CompiledExpression> compiled;
  mutable std::uint64_t epoch = 0;
  // Being evaluated: a user function it calls that comes back to it (a
  // recursive function) evaluates a copy of its own.
  mutable bool busy = false;
  // Macro expressions: compiled forms by expanded text.
  mutable std::map<std::string, expr::CompiledExpression, std::less<>> expanded;
  // The fast form, when the text has one, and whether its names are
  // variables (no field of that name) under `fastEpoch`.
  mutable std::shared_ptr<const FastNumeric> fast;
  mutable bool fastParsed = false;
  mutable bool fastUsable = false;
  mutable std::uint64_t fastEpoch = 0;
  bool empty() const { return text.empty(); }
  static Expr of(std::string text, bool macro = false) {
    Expr e;
    e.text = std::move(text);
    e.macro = macro;
    return e;
  }
};

// A name where the language takes one (a file, an alias, a tag, a variable):
// written as it is, as (expr), or holding &name.
struct NameArg {
  std::string text;  // the name, or the expression's text
  bool isExpr = false;
  bool macro = false;
  bool empty() const { return text.empty() && !isExpr; }
};

// The target of an assignment: a variable or an array element.
struct Target {
  std::string name;           // upper case
  std::vector<Expr> subscripts;
  // The variable found when last assigned, good while the store's
  // generation is unchanged.
  mutable void* variable = nullptr;
  mutable const void* store = nullptr;
  mutable std::uint64_t generation = 0;
};

struct ScopeSpec {
  enum class Kind { Default, All, Rest, Next, Record };
  Kind kind = Kind::Default;
  Expr count;       // NEXT n, RECORD n
  Expr forCond;
  Expr whileCond;
};

enum class Op : std::uint8_t {
  Nop,          // ENDIF, ENDCASE, OTHERWISE, DO CASE: nothing to do
  Jump,         // to `jump`
  Assign,       // targets[0] = exprs[0]
  Store,        // every target = exprs[0]
  Print,        // ? / ??: exprs; flag: new line first
  Declare,      // PUBLIC, PRIVATE, LOCAL, DIMENSION: targets (subscripts: dimensions)
  Release,      // names
  If,           // exprs[0]; false: to `jump`
  Case,         // exprs[0]; false: to `jump`
  While,        // exprs[0]; false: to `jump`
  EndWhile,     // to `jump` (the header)
  For,          // targets[0] = exprs[0] TO exprs[1] STEP exprs[2]; done: to `jump`
  EndFor,       // step, test; again: to `jump` (the header) + 1
  Scan,         // scope; none: to `jump`
  EndScan,      // next row; again: to `jump` (the header) + 1
  Exit,         // to `jump`
  Loop,         // to `jump`
  Use,
  Select,
  Close,
  Go,
  Skip,
  Locate,
  Continue,
  Seek,
  SetFilter,
  SetOrder,
  AppendBlank,
  Replace,
  Delete,
  Recall,
  Pack,
  Zap,
  IndexOn,
  Reindex,
  Count,
  Sum,
  List,         // LIST and DISPLAY
  Set,          // SET switch ON|OFF, SET x TO ...
  OnError,
  Do,
  Parameters,
  Return,
  Macro,        // a whole statement that is a macro: compiled when run
  ReleaseAll,   // RELEASE ALL [LIKE|EXCEPT p]: names[0] the pattern; flags kLike/kExcept
  PrivateAll,   // PRIVATE ALL [LIKE|EXCEPT p]
  ClearMemory,  // CLEAR MEMORY; flags kAll: CLEAR ALL (the tables too)
  Clear,        // CLEAR: the host clears the output
  DeleteTag,    // names: the tags; flags kAll: every tag
  AppendFrom,   // names[0] file; words[0] type; scope.forCond
  CopyTo,       // names[0] file; words[0] type; exprs: FIELDS; scope; flags kWithCdx
  CopyStructure,// names[0] file; exprs: FIELDS; flags kWithCdx
  CopyFile,     // names[0] from, names[1] to
  EraseFile,    // names[0]
  RenameFile,   // names[0] from, names[1] to
  Cd,           // names[0]; none: show the directory
  ListStructure,// flags kDisplay
  DisplayStatus,
  ListMemory,   // names[0]: LIKE pattern or empty
  CreateTable,  // names[0] name; fields; flags kCursor
  AlterTable,   // names[0] table; words[0] ADD|DROP|ALTER|RENAME; fields / names[1..]
  InsertInto,   // names[0] table; names[1..] fields; exprs values
  Scatter,      // exprs: FIELDS; names[0] array (none: MEMVAR); flags kBlank, kMemo
  Gather,       // exprs: FIELDS; names[0] array (none: MEMVAR); flags kMemo
  Average,      // as Sum
  Calculate,    // words: CNT SUM AVG MIN MAX; exprs: their arguments; targets: TO
  Text,         // names[0]: the text; targets[0]: TO var; flags kAdditive, kNoShow, kTextMerge
  Wait,         // exprs[0] text, exprs[1] timeout; targets[0] TO var; flags kWindow, kNoWait
  ForEach,      // targets[0] = each element of exprs[0]'s array; done: to `jump`
  EndForEach,
  Error,        // exprs[0]: number or text
  Cancel,
  Quit,
  ReportForm,   // names[0] file; scope; words/names: the clauses
  SetProcedure, // names: files; flags kAdditive
  Modify,       // words[0] COMMAND, FILE or REPORT; names[0] the file (may be empty)
  BuildApp,     // names[0] the application; names[1...] its programs
  Retry,        // returns, and the caller runs its statement again
  ReturnToMaster,  // returns to the main program
  OnEscape,     // names[0]: the command run when the run is interrupted
  SetRelation,  // exprs[i] INTO names[i]; flags kAdditive; kOff: OFF INTO names[0]; none: cleared
  SetSkip,      // names: the child aliases; none: cleared
  Join,         // names[0] file, names[1] the other alias, names[2...] fields; scope.forCond
  CopyMemo,     // names[0] the memo field, names[1] the file; flags kAdditive
  AppendMemo,   // names[0] the memo field, names[1] the file; flags kAll: OVERWRITE
  Total,        // exprs[0] key; names[0] file; names[1...] the fields summed (none: every number); scope
  Sort,         // names[0] file; names[1...] key fields, words[i-1] their /D /C; exprs FIELDS; scope
  Accept,       // ACCEPT/INPUT: exprs[0] prompt (may be empty), targets[0]; flags kInputValue: INPUT
  Interactive,  // words[0] BROWSE, EDIT, CHANGE, APPEND, MODIFY STRUCTURE or CREATE; names[0] its clauses
  Sql,          // names[0]: an SQL statement (SELECT, INSERT, UPDATE, DELETE); words[0] its verb
  UpdateOn,     // UPDATE ON key FROM alias REPLACE f WITH e...: names[0] the key field, names[1] the alias,
                // names[2...] the fields, exprs their values; words[0] "RANDOM" or ""
  SetFields,    // names: fields ([alias.]name) added to their areas' lists; flags kAll (with kLike/kExcept
                // and words[0] the pattern): the current table's; none: every list emptied
  Unlock,       // exprs[0]: RECORD n (none: every lock of the area); in; flags kAll: every area
  Blank,        // BLANK [FIELDS names] [scope] [IN a]: names (none: every field) emptied, as REPLACE writes
};

// A field of CREATE TABLE and ALTER TABLE.
struct FieldDef {
  std::string name;  // upper case
  char type = 'C';
  int width = 0;     // 0: the type's own
  int decimals = 0;
  bool nullable = false;
};

// What the runner works out for a statement once and keeps while the names
// it was found under hold (runner_parts.h).
struct StatementCache;

struct Statement {
  Op op = Op::Nop;
  int line = 0;
  int jump = -1;        // the target of a jump or failed test
  int leave = -1;       // where an error in a header goes (the end of its structure)
  int slot = -1;        // loop state of FOR and SCAN
  int flags = 0;
  std::vector<Expr> exprs;
  std::vector<Target> targets;
  std::vector<NameArg> names;
  std::vector<std::string> words;  // keywords taken (upper case)
  ScopeSpec scope;
  NameArg in;  // IN n|alias: the work area the statement works on
  mutable std::shared_ptr<StatementCache> cache;  // the runner's, see above
  std::vector<FieldDef> fields;  // CREATE TABLE, ALTER TABLE
  NameArg toFile;                // LIST ... TO FILE f
  Expr codePage;                 // COPY TO ... CODEPAGE n
};

// Flags of statements.
enum : int {
  kNewLine = 1,      // ?: new line first
  kLocal = 4,        // LPARAMETERS
  kOff = 8,          // LIST OFF
  kDisplay = 16,     // DISPLAY rather than LIST
  kDescending = 32,
  kUnique = 64,
  kCandidate = 128,
  kExclusive = 256,
  kShared = 512,
  kTop = 1024,
  kBottom = 2048,
  kPublic = 4096,
  kPrivate = 8192,
  kArray = 16384,
  kNoUpdate = 32768,  // USE NOUPDATE
  kLike = 1 << 16,
  kExcept = 1 << 17,
  kAll = 1 << 18,
  kWithCdx = 1 << 19,
  kCursor = 1 << 20,
  kBlank = 1 << 21,
  kMemo = 1 << 22,
  kAdditive = 1 << 23,
  kNoShow = 1 << 24,
  kWindow = 1 << 25,
  kNoWait = 1 << 26,
  kAgain = 1 << 27,
  kTextMerge = 1 << 28,
  kNoConsole = 1 << 29,
  kInputValue = 1 << 30,
};

struct CompileError {
  int line = 0;
  int number = 0;
  std::string message;
  std::string source;  // the line as written
};

struct Procedure {
  std::string name;  // upper case
  int start = 0;     // its first statement
  int line = 0;
};

struct CompiledProgram {
  std::vector<Statement> statements;
  std::vector<CompileError> errors;
  std::map<std::string, Procedure, std::less<>> procedures;
  int loopSlots = 0;
  // The first physical line of each statement, by line number (MESSAGE(1)).
  std::map<int, std::string> lineText;
  // The file it was compiled from, when it was (SYS(16)).
  std::string sourcePath;
};

// Compiles decoded source text (see decodeSource()). Errors are collected,
// every line's; a program with errors must not be run.
std::unique_ptr<CompiledProgram> compileProgram(std::string_view text);
// Compiles one statement given at run time (ON ERROR, a macro statement):
// no control structures, no procedures.
std::unique_ptr<CompiledProgram> compileStatement(std::string_view text, int line);

}  // namespace tabula::lang
