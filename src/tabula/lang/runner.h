#pragma once
// Runner: carries out a compiled program over the session: the work areas,
// the memory variables and the environment's switches.
//
//   lang::Runner runner(table::defaultWorkAreas(), expr::MemoryVariables::current());
//   runner.setOutput([](std::string_view s) { std::cout << s; });
//   runner.setErrorHook([](int line, const std::string& m) { ... });
//   runner.run(*program);
//
// A statement that runs out of memory (a string, an array, a cursor too
// large for what is left) is abandoned with the run-time error
// "Insufficient memory." like any other.
// A run-time error goes to the ON ERROR command when one is set (ERROR(),
// MESSAGE() and LINENO() tell about it), else to the error hook; the run
// goes on with the next statement. An error in the header of a loop or
// branch leaves that structure. The poll is asked before each statement;
// when it answers true the run stops.
// Long statements (REPLACE, COUNT, LOCATE, SUM, COPY TO, LIST, the rows a
// SCAN skips) ask the poll every few thousand rows as well.
// Procedures are called by DO and, as user functions, from expressions;
// calls nest kMaxDepth deep at most ("DO nesting is too deep."). DO looks
// for a procedure in the running program, then in SET PROCEDURE's files,
// then for a program file of that name; DO name IN file in that file.
// The host (setHost) answers the questions of SAFETY (ZAP, files about to
// be overwritten: a "no" leaves everything as it was and is reported as a
// run-time error), MESSAGEBOX(), WAIT, INPUTBOX(), GETFILE() and USE ?, and
// is told of CLEAR and QUIT. REPORT FORM becomes a ReportFormRequest for the
// report hook. CANCEL and QUIT end the run (ending() tells which).
// SQLCONNECT() and SQLSTRINGCONNECT() give handles of this runner's own;
// the connections close with it.
// Thread-safety: single-threaded.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/report_request.h"

namespace tabula::table {
class WorkAreaSet;
class Table;
struct Field;
struct Scope;
using RecordNumber = std::uint32_t;
}

namespace tabula::odbc {
class Connection;
}

namespace tabula::lang {

// What the runner asks of the program around it: questions, message boxes,
// file choosers, the end of the session. The defaults serve a run without a
// desktop: every question is answered "no" (a statement that needed a yes
// then does nothing and says so), message boxes give their default button,
// file choosers give nothing.
struct LangHost {
  virtual ~LangHost() = default;
  // A yes/no question of SAFETY (ZAP, PACK, a file about to be overwritten).
  virtual bool confirm(const std::string& text) { (void)text; return false; }
  // MESSAGEBOX(text, flags, caption): the number of the button chosen
  // (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No); -1 timed out.
  virtual int messageBox(const std::string& text, const std::string& caption, int flags);
  // WAIT: shows `text` (WINDOW: in a window of its own; NOWAIT: goes on at
  // once) for at most `timeoutSeconds` (0: until a key). The key pressed, or
  // empty.
  virtual std::string wait(const std::string& text, bool window, bool noWait, double timeoutSeconds) {
    (void)text; (void)window; (void)noWait; (void)timeoutSeconds;
    return {};
  }
  // INPUTBOX(prompt, caption, default): the text typed, or `def` when none.
  // INKEY(seconds): the code of the key waiting (after waiting up to
  // `seconds`, 0: none); 0 when no key comes.
  virtual int inkey(double seconds) {
    (void)seconds;
    return 0;
  }
  virtual std::string inputBox(const std::string& prompt, const std::string& caption, const std::string& def) {
    (void)prompt; (void)caption;
    return def;
  }
  // ACCEPT and INPUT: a line typed after `prompt` (already shown in the
  // output); empty when no more input comes.
  virtual std::string input(const std::string& prompt) { return inputBox(prompt, "", ""); }
  // BROWSE, EDIT/CHANGE, APPEND, MODIFY STRUCTURE, CREATE: the workbench's
  // window for `statement` (its clauses in `clauses`) over the current work
  // area; returns when it is closed. Without a desktop they are refused.
  virtual Status interactive(const std::string& statement, const std::string& clauses) {
    (void)clauses;
    return Status::error(ErrorCode::Unsupported, statement + " is available only in the desktop.", 1999);
  }
  // GETFILE()/USE ?: a file to open; PUTFILE(): a file to write; GETDIR():
  // a directory. Empty when cancelled.
  virtual std::string getFile(const std::string& extensions, const std::string& caption) {
    (void)extensions; (void)caption;
    return {};
  }
  virtual std::string putFile(const std::string& caption, const std::string& fileName, const std::string& extensions) {
    (void)caption; (void)fileName; (void)extensions;
    return {};
  }
  virtual std::string getDir(const std::string& directory, const std::string& caption) {
    (void)directory; (void)caption;
    return {};
  }
  // SELECT without INTO: shows the cursor `alias` (QUERY) in a browse and
  // returns when it is closed; false when there is no desktop to show it
  // (the rows are then listed to the output).
  virtual bool browse(const std::string& alias) {
    (void)alias;
    return false;
  }
  // QUIT: the session ends (the run has stopped when it is called).
  virtual void quit() {}
  // CLEAR: the output is cleared.
  virtual void clear() {}
  // MODIFY COMMAND|FILE|REPORT: opens the program editor, the text editor
  // or the report designer on `path` (empty: the host asks for a file) and
  // returns when it is closed.
  virtual Status modify(const std::string& kind, const std::string& path) {
    (void)kind; (void)path;
    return Status::error(ErrorCode::Unsupported, "Files cannot be edited here.", 1999);
  }
};

class Runner final : private expr::HostFunctions {
 public:
  static constexpr int kMaxDepth = 128;

  using Output = std::function<void(std::string_view text)>;
  using ErrorHook = std::function<void(int line, const std::string& message)>;
  using Poll = std::function<bool()>;
  using ReportHook = std::function<Status(const ReportFormRequest&)>;

  Runner(table::WorkAreaSet& areas, expr::MemoryVariables& variables);
  ~Runner() override;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  void setOutput(Output output) { m_output = std::move(output); }
  void setErrorHook(ErrorHook hook) { m_errorHook = std::move(hook); }
  void setPoll(Poll poll) { m_poll = std::move(poll); }
  // The host asked by ZAP, PACK, MESSAGEBOX(), WAIT, GETFILE()...; nullptr
  // (the default): the headless answers of LangHost.
  void setHost(LangHost* host) { m_host = host ? host : &m_headless; }
  // Which files the program may write, rename or erase. All: as the
  // language does (the default). TemporaryOnly: only files in the temporary
  // directory (setTemporaryDirectory; the system's by default), for programs
  // the user does not trust: tables elsewhere open read-only, and ERASE,
  // RENAME, COPY TO, CREATE TABLE, STRTOFILE(), LIST TO FILE, REPORT FORM TO
  // FILE... of a file elsewhere fail with "Files cannot be written outside
  // the temporary directory in this run."; so does SQLCONNECT(), whose
  // driver may write anywhere. None: no file at all ("Files cannot be
  // written in this run."), for runs of random text.
  enum class FileWrites { All, TemporaryOnly, None };
  void setFileWrites(FileWrites writes) { m_fileWrites = writes; }
  void setFileWrites(bool on) { m_fileWrites = on ? FileWrites::All : FileWrites::None; }
  void setTemporaryDirectory(std::string directory) { m_temporaryDirectory = std::move(directory); }
  // REPORT FORM runs through the hook; without one it is a run-time error.
  void setReportHook(ReportHook hook) { m_reportHook = std::move(hook); }

  // Runs `program` (which must have compiled without errors). Cancelled
  // when the poll stopped it; otherwise OK, errors or not.
  Status run(const CompiledProgram& program);
  // Run-time errors sent to the hook so far.
  int errorCount() const { return m_errorCount; }
  // How the last run ended: normally, by CANCEL, or by QUIT (the host's
  // quit() has been called then).
  enum class Ending { Normal, Cancelled, Quit };
  Ending ending() const { return m_ending; }
  // Closes the connections SQLCONNECT() made (also done when destroyed).
  void disconnectAll();

 private:
  struct LoopState;
  struct Frame;

  // HostFunctions
  int findFunction(std::string_view upperName) const override;
  Result<Value> callFunction(int id, std::vector<Value>& args) override;
  Result<Value> callByName(std::string_view upperName, std::vector<Value>& args,
                           const std::vector<std::string>& refs) override;
  Result<Value> callWithRefs(int id, std::vector<Value>& args, const std::vector<std::string>& refs) override;
  // runner_arrays.cpp: ALEN(), ASORT(), ADEL(), AINS(), ASCAN(), ACOPY(),
  // AELEMENT(), ASUBSCRIPT().
  Result<Value> arrayFunction(int id, std::vector<Value>& args);

  void execute(const CompiledProgram& program, int start, Frame& frame);
  // The statement at `pc` carried out without step() where it is one of the
  // simple kinds loops are made of and its values are plain numbers: the
  // index of the next statement, else kNotQuick (step() then runs it).
  // kQuickFailed: it failed, with the error in m_quickStatus.
  static constexpr int kNotQuick = -2;
  static constexpr int kQuickFailed = -3;
  int quickStep(const CompiledProgram& program, const Statement& st, int pc, Frame& frame);
  Status m_quickStatus;
  // Runs one statement; returns the index of the next, or -1 to return.
  Result<int> step(const CompiledProgram& program, int pc, Frame& frame);
  // step() at the statement boundary: an allocation that fails abandons the
  // statement with "Insufficient memory." (the run goes on).
  Result<int> stepWithin(const CompiledProgram& program, int pc, Frame& frame);
  // Reports a run-time error (to ON ERROR's handler when one is set); true
  // when the handler asked for the statement again (RETRY).
  bool fail(int line, const Status& s);
  // ON ESCAPE: runs its command when the run is interrupted; false when
  // there is none (the run stops then).
  bool escapeHandled();

  Result<const expr::CompiledExpression*> compiled(const Expr& e);
  Result<Value> eval(const Expr& e);
  Result<bool> condition(const Expr& e);
  // The fast form of `e` (see FastNumeric): 1 with the value in `out`, 0
  // when it has none or its variables do not hold plain numbers now (the
  // caller evaluates it then).
  int fastValue(const Expr& e, Value& out);
  // fastValue() straight into `target` (a variable's value).
  int fastAssign(const Expr& e, Value& target);
  // 1 true, 0 false, -1 none.
  int fastCondition(const Expr& e);
  const FastNumeric* fastForm(const Expr& e);
  Result<double> number(const Expr& e);
  Result<std::string> expandMacros(std::string_view text);
  Result<std::string> nameOf(const NameArg& n);
  Status assign(const Target& t, Value v);

  Result<int> areaOf(const Statement& st);
  Result<table::Table*> tableOf(const Statement& st);
  Result<Value> call(const std::string& name, std::vector<Value> args, const std::vector<std::string>& refs);
  // `spelled`: the name as the program wrote it (DO), which names the
  // program file when no procedure has the name: a path keeps its case.
  Result<Value> callIn(const std::string& name, const std::string& inFile, std::vector<Value> args,
                       const std::vector<std::string>& refs, const std::string& spelled = {});

  Status print(const Statement& st);
  Status declare(const Statement& st);
  Status use(const Statement& st);
  Status select(const Statement& st);
  Status go(const Statement& st);
  Status skip(const Statement& st);
  Status locate(const Statement& st);
  Status seek(const Statement& st);
  // SEEK of `key` in `table` (open in `area`) under its order, EXACT and NEAR.
  Status seekIn(table::Table* table, int area, const Value& wanted, bool visibleOnly = true);
  // runner_functions.cpp: SEEK(), LOOKUP(), RECSIZE(), VERSION(), EXECSCRIPT()...
  Result<Value> moreFunction(int id, std::vector<Value>& args);
  // The work area an argument names (an alias or a number; absent: the
  // current one), with a table open in it.
  Result<int> areaArgument(const std::vector<Value>& args, std::size_t i);
  int m_lastKey = 0;  // LASTKEY()
  std::vector<std::string> m_sys2000;  // SYS(2000)'s matches, and the next one to give
  std::size_t m_sys2000At = 0;
  std::vector<std::unique_ptr<CompiledProgram>> m_scripts;  // EXECSCRIPT()'s, while they may run
  // runner_locks.cpp: RLOCK(), LOCK(), FLOCK(), ISRLOCKED(), ISFLOCKED(),
  // UNLOCK, and the automatic locks of the statements that change a shared
  // table, tried as SET REPROCESS says.
  Result<Value> lockFunction(int id, std::vector<Value>& args);
  Status unlock(const Statement& st);
  // SYS(2011): the lock state of the current record of `area` ("" when no
  // table is open there).
  std::string lockState(int area) const;
  // DISPLAY STATUS: the locks `t` holds ("File Locked", or the records by
  // number, 0 for the header); empty when it holds none.
  static std::string heldLocksText(const table::Table& t);
  // `attempt` until it gives true, as SET REPROCESS allows: false when the
  // attempts ran out; "Program interrupted." when the run was stopped
  // meanwhile.
  Result<bool> retryLock(const std::function<Result<bool>()>& attempt);
  class AutoLocks;
  // The automatic locks of a statement that changes `table` over `scope`
  // (one record: its lock; more: the file's), added to `locks` unless the
  // program holds them. Error 109 or 108 when another user's lock stays.
  Status lockForChange(table::Table& table, const table::Scope& scope, AutoLocks& locks);
  Status lockRecordForChange(table::Table& table, table::RecordNumber rec, AutoLocks& locks);
  Status lockFileForChange(table::Table& table, AutoLocks& locks);
  Status lockForAppend(table::Table& table, AutoLocks& locks);
  Status setFilter(const Statement& st);
  Status setRelation(const Statement& st);
  // SET SKIP of `parent`: moves its last child that has a further row for
  // the parent's key there; false when none has (the parent moves on).
  bool nextChildRow(int parent);
  std::map<int, std::vector<int>> m_skipTo;  // SET SKIP: parent area -> children
  Status setOrder(const Statement& st);
  Status replace(const Statement& st);
  Status deleteOrRecall(const Statement& st, bool recall);
  Status countOrSum(const Statement& st, bool sum);
  // COUNT, SUM, AVERAGE, CALCULATE: statements `sts` (of one table, scope
  // and FOR) in one pass; and how many of those from `pc` on can be.
  Status aggregates(const Statement* const* sts, std::size_t n);
  int aggregatesInOnePass(const CompiledProgram& p, int pc);
  Status list(const Statement& st);
  Status setSwitch(const Statement& st);
  Status indexOn(const Statement& st);
  Status onError(const Statement& st);
  Status doStatement(const Statement& st);
  Status parameters(const Statement& st, Frame& frame);
  Status macroStatement(const Statement& st, Frame& frame);
  // SCAN: moves to the first row from the current one that the scope takes;
  // false at the end of it.
  Result<bool> scanNext(const Statement& header, LoopState& loop, bool first);

  struct ScopeParts;
  Status scopeOf(const ScopeSpec& spec, ScopeParts& out, bool defaultAll);

  // runner_commands.cpp: files, structures, memory, output.
  Status releaseAll(const Statement& st, bool privateAll);
  Status clearMemory(const Statement& st);
  Status deleteTag(const Statement& st);
  Status appendFrom(const Statement& st);
  Status copyTo(const Statement& st);
  Status copyStructure(const Statement& st);
  Status copyToArray(const Statement& st, table::Table& table);
  Status sortTo(const Statement& st);
  // The table file a statement makes (SORT, TOTAL, JOIN, COPY STRUCTURE):
  // its path, where files may be written and no work area has it open.
  Result<std::string> newTableFile(const NameArg& name);
  // COPY TO ... DELIMITED and APPEND FROM ... DELIMITED: the classic
  // delimited text (quotes around text, dates as YYYYMMDD, logicals T/F).
  Status copyDelimited(const Statement& st, table::Table& table);
  Status appendDelimited(const Statement& st, table::Table& table);
  Status totalTo(const Statement& st);
  Status updateOn(const Statement& st);
  Status joinTo(const Statement& st);
  Status memoFile(const Statement& st);  // COPY MEMO, APPEND MEMO
  // A new table file `path` of `fields` with `rows`, under SAFETY for one
  // that is there (its memo and index files go with it).
  Status writeNewTable(const std::string& path, const std::vector<table::Field>& fields,
                       const std::vector<std::vector<Value>>& rows);
  Status appendFromArray(const Statement& st, table::Table& table);
  // FOR of APPEND FROM: the condition read on each row as it would be
  // appended. Rows are put in a cursor of the table's fields, in a work area
  // of its own selected while the test is open (the condition's names are
  // the cursor's fields); closing it selects the area before again.
  struct AppendTest {
    int area = 0;
    int before = 0;
    const expr::CompiledExpression* cond = nullptr;
  };
  Result<AppendTest> openAppendTest(table::Table& table, const Expr& cond);
  void closeAppendTest(const AppendTest& test);
  // Whether the row of `cells` (values by the table's field index, as they
  // would be written) meets the condition.
  Result<bool> appendTestHolds(const AppendTest& test, table::Table& table,
                               const std::vector<std::pair<int, Value>>& cells);
  // Appends the row of `cells` when `test` is empty or its condition holds
  // for it (a value of another type than its field leaves the field blank);
  // true when the row was appended.
  Result<bool> appendCells(table::Table& table, const std::optional<AppendTest>& test,
                           const std::vector<std::pair<int, Value>>& cells);
  Result<std::vector<int>> fieldList(const Statement& st, table::Table& table);
  // SET FIELDS TO; and the fields of `table` (the one `st` works on) that
  // its area's list names while SET FIELDS is ON, in the order named
  // (empty: no list applies, every field is seen).
  Status setFields(const Statement& st);
  // BROWSE, EDIT, CHANGE, APPEND, MODIFY STRUCTURE, CREATE: the host's windows.
  Status interactive(const Statement& st);
  std::vector<int> shownFields(const Statement& st, table::Table& table);
  Status fileCommand(const Statement& st);
  Status cd(const Statement& st);
  Status listStructure(const Statement& st);
  Status displayStatus(const Statement& st);
  Status listMemory(const Statement& st);
  Status createTable(const Statement& st);
  Status alterTable(const Statement& st);
  Status insertInto(const Statement& st);
  Status scatter(const Statement& st);
  Status gather(const Statement& st);
  Status calculate(const Statement& st);
  // CALCULATE's parts, also run in the one pass of aggregates().
  struct Calculation;
  Status prepareCalculation(const Statement& st, Calculation& c);
  Status calculationRow(Calculation& c);
  Status finishCalculation(Calculation& c);
  Status textStatement(const Statement& st);
  Status waitStatement(const Statement& st);
  Status errorStatement(const Statement& st);
  Status reportForm(const Statement& st);
  Status modifyFile(const Statement& st);
  Status buildApp(const Statement& st);
  Status setProcedure(const Statement& st);
  Status zapOrPack(const Statement& st, bool zap);
  Result<bool> forEachNext(const Statement& head, LoopState& loop, bool first);
  // A file named by the program, in the default directory when relative.
  Result<std::string> filePath(const NameArg& n, std::string_view defaultExtension = {});
  // SAFETY: asks the host before `what` (true: go on).
  bool safe(const std::string& question);
  Status overwriteCheck(const std::string& path);
  // The arrays a function or statement fills.
  // `rows` into array `name`; a single row becomes a one-dimensional array
  // unless `keepRows` (SELECT ... INTO ARRAY always gives rows and columns).
  Status fillArray(const std::string& name, const std::vector<std::vector<Value>>& rows, bool keepRows = false);
  Result<Value> hostFunction(int id, std::vector<Value>& args);
  // runner_sql.cpp
  Result<Value> sqlFunction(int id, std::vector<Value>& args);
  // runner_select.cpp: SELECT, INSERT, UPDATE and DELETE through the SQL engine.
  Status sqlStatement(const Statement& st);
  // The procedures and the program a name calls: the running program's,
  // then SET PROCEDURE's files, then a program file of that name.
  struct Callee {
    const CompiledProgram* program = nullptr;
    int start = 0;
  };
  Result<Callee> findCallee(const std::string& name, const std::string& inFile, const std::string& spelled = {});
  // Flags the stop of a long statement: polled every few thousand rows.
  bool pollNow();
  // A walk that polls tests FOR itself, so that rows it skips are polled
  // too: takes the condition out of the scope.
  const expr::CompiledExpression* takeFor(ScopeParts& parts);
  Result<bool> holds(const expr::CompiledExpression* condition);

  void write(std::string_view text);
  // LIST, DISPLAY STRUCTURE|MEMORY|STATUS with TO FILE and NOCONSOLE.
  Status listing(const Statement& st, Status (Runner::*body)(const Statement&));
  void endLine();

  table::WorkAreaSet& m_areas;
  expr::MemoryVariables& m_variables;
  expr::EvalContext m_context;
  Output m_output;
  ErrorHook m_errorHook;
  Poll m_poll;

  const CompiledProgram* m_root = nullptr;
  std::vector<std::string> m_procedureNames;  // host function ids 3...
  // Bumped when names may bind elsewhere. Epochs are unique in the process,
  // so that a program run again by another runner never takes the forms its
  // expressions were compiled to under the first one for its own.
  std::uint64_t m_epoch = nextEpoch();
  static std::uint64_t nextEpoch();
  void bumpEpoch() { m_epoch = nextEpoch(); }
  bool m_compiling = false;
  bool m_stopped = false;
  bool m_tooDeep = false;  // unwinding calls nested past kMaxDepth
  bool m_lineOpen = false;
  int m_depth = 0;
  int m_argCount = 0;  // PCOUNT(): the arguments the running procedure got
  int m_lastCallArgs = 0;  // PARAMETERS(): those of the latest call made
  int m_line = 0;
  int m_errorCount = 0;

  struct LastError {
    int number = 0;
    std::string message;
    int line = 0;
  } m_lastError;
  std::string m_onErrorText;
  std::unique_ptr<CompiledProgram> m_onError;
  bool m_inHandler = false;
  int m_handlerDepth = -1;  // the call depth ON ERROR's handler runs at
  int m_retryDepth = -1;    // RETRY: the depth whose statement runs again
  bool m_toMaster = false;  // RETURN TO MASTER: unwinding to the main program
  std::string m_onEscapeText;
  std::unique_ptr<CompiledProgram> m_onEscape;
  bool m_inEscape = false;
  std::map<std::string, std::unique_ptr<CompiledProgram>, std::less<>> m_macroStatements;
  // LOCATE's condition per work area, for CONTINUE.
  std::map<int, Expr> m_locate;

  LangHost m_headless;
  LangHost* m_host = &m_headless;
  ReportHook m_reportHook;
  Ending m_ending = Ending::Normal;
  std::vector<std::string> m_programNames;  // PROGRAM(): the running procedure per level
  std::vector<std::string> m_programPaths;  // SYS(16): the file of each level's program
  std::vector<int> m_procedureLines;        // LINENO(1): where each level's procedure begins
  // SET PROCEDURE's files, and the programs DO loaded from files.
  std::vector<std::pair<std::string, std::unique_ptr<CompiledProgram>>> m_libraries;
  struct ProgramFile {
    std::int64_t stamp = 0;  // the file's modification time and size when read
    std::uintmax_t size = 0;
    std::unique_ptr<CompiledProgram> program;
  };
  std::map<std::string, ProgramFile, std::less<>> m_programFiles;
  // Programs read again while an older form of them may still run: kept
  // until the run ends.
  std::vector<std::unique_ptr<CompiledProgram>> m_retired;
  // The program whose procedures the running statement sees.
  const CompiledProgram* m_current = nullptr;
  std::map<int, std::unique_ptr<odbc::Connection>> m_connections;
  int m_nextHandle = 1;
  std::string m_lastSqlError;
  std::map<int, std::pair<std::string, std::string>> m_prepared;  // SQLPREPARE: statement, cursor
  std::uint32_t m_pollCount = 0;
  // A SCAN over a table open exclusively gathers the records its REPLACEs
  // change and writes them in runs (Table::beginBulkWrites), while the
  // statements between SCAN and ENDSCAN are those that only read and
  // replace; any other statement, a procedure, an error or the end of the
  // loop writes what is gathered first.
  struct ScanWrites {
    table::Table* table = nullptr;
    const CompiledProgram* program = nullptr;
    int from = 0;  // the SCAN statement
    int to = 0;    // its ENDSCAN
    int depth = 0;
  };
  ScanWrites m_scanWrites;
  Status endScanWrites();
  // Whether statement `pc` of `program` may run while the scan's records
  // are gathered.
  bool keepsScanWrites(const CompiledProgram& program, int pc, Op op) const;
  FileWrites m_fileWrites = FileWrites::All;
  std::string m_temporaryDirectory;
  std::string* m_capture = nullptr;  // a listing going to a file as well
  bool m_quiet = false;              // NOCONSOLE
  // Whether the run may write files at all, or the file `path`.
  Status writesAllowed() const;
  Status writesAllowed(const std::string& path) const;
  bool mayWrite(const std::string& path) const { return writesAllowed(path).isOk(); }
};

// The text ? shows for a value: numbers right-aligned in ten places (more
// when they need them), dates by the date format, .T./.F., .NULL..
std::string printText(const Value& value);

}  // namespace tabula::lang
