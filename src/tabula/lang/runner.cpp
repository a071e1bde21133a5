#include "tabula/lang/runner.h"
#include "tabula/lang/runner_parts.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/expr/text.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/source.h"
#include "tabula/odbc/connection.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tabula::lang {

namespace {

// Function ids fall into two ranges: below this value they are host functions, and from it on they
// are this value plus an index into m_procedureNames. findFunction makes the ids and callFunction
// takes them apart again.
constexpr int kFnFirstProcedure = kHfCount;
// Distinct texts a macro expression keeps compiled.
constexpr std::size_t kMacroCache = 64;

std::string numberText(const Numeric& n, const Environment& env) {
  int dec = n.decimals >= 0 ? n.decimals : (n.value == std::trunc(n.value) ? 0 : env.decimals);
  // SET FIXED ON: every number with the DECIMALS places.
  if (env.fixed) dec = env.decimals;
  if (dec > 18) dec = 18;
  if (n.width > 0 && !env.fixed) return formatNumber(n.value, n.width, dec, env);
  std::string t = formatNumber(n.value, 40, dec, env);
  std::size_t b = t.find_first_not_of(' ');
  t.erase(0, b == std::string::npos ? t.size() : b);
  if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
  return t;
}

// The one place that turns a value into display text for print, list and the totals of countOrSum.
// Character and binary values pass through unchanged; the other types depend on the current
// Environment, except the logical ones.
std::string plainText(const Value& v) {
  const Environment& env = Environment::current();
  switch (v.type()) {
    case ValueType::Null: return Environment::current().nullText;
    case ValueType::Character: return v.text();
    case ValueType::Binary: return v.bytes();
    case ValueType::Logical: return v.boolean() ? ".T." : ".F.";
    case ValueType::Date: return formatDate(v.dateValue(), env);
    case ValueType::DateTime: return formatDateTime(v.dateTimeValue(), env);
    case ValueType::Numeric: return numberText(v.numeric(), env);
  }
  return "";
}

// A number (value of a scope count, a loop bound) as an integer.
bool wholeNumber(double d, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  // Infinity and NaN are turned away first, and the range is checked while the number is still a
  // double, because casting a double that does not fit an integer is undefined. `out` is left
  // alone on failure.
  if (!std::isfinite(d)) return false;
  // The fraction is cut before the range check: with a low bound of 1, 2.9 becomes 2 and passes,
  // while 0.9 becomes 0 and is refused.
  d = std::trunc(d);
  if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// Carries the language's own error number along with the general code. tablePath passes only the
// last part of the path, so its message names the file without the directory.
Status fileNotFound(const std::string& name) {
  return Status::error(ErrorCode::NotFound, fmt::format("File '{}' does not exist.", name),
                       expr::kErrFileNotFound);
}

// The table file `name` names: .dbf added when it has no extension, found
// in the default directory when relative.
Result<std::string> tablePath(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path p(name);
  const Environment& env = Environment::current();
  // An absolute name skips the default directory. With no default directory set, a relative name
  // is left to the process's current directory.
  if (p.is_relative() && !env.defaultDirectory.empty()) p = fs::path(env.defaultDirectory) / p;
  std::error_code ec;
  if (!p.has_extension()) {
    // The spellings are tried one after the other because a case-sensitive file system tells them
    // apart; the first that is a regular file wins.
    for (const char* ext : {".dbf", ".DBF", ".Dbf"}) {
      fs::path q = p;
      // += appends to the file name itself, where / would add a new path component: "cust" becomes
      // "cust.dbf".
      q += ext;
      if (fs::is_regular_file(q, ec)) return q.string();
    }
    // None of the spellings was found, so the error below names the file with the usual extension.
    p += ".dbf";
  }
  // The error_code overload reports an unreadable or malformed path as not found instead of
  // throwing.
  if (fs::is_regular_file(p, ec)) return p.string();
  return fileNotFound(p.filename().string());
}

}  // namespace

// Opens plainText to code outside this file, so that text made there matches what print and list
// show.
std::string printText(const Value& value) { return plainText(value); }

Runner::Runner(table::WorkAreaSet& areas, expr::MemoryVariables& variables)
    : m_areas(areas), m_variables(variables) {
  // The context points at this runner and at its areas and variables, so expressions can call back
  // into findFunction and callFunction. Those objects have to stay in place for as long as
  // m_context is in use.
  m_context = expr::EvalContext{&m_areas, &m_variables, this};
  cdx::registerCompoundIndex();
}

Runner::~Runner() { disconnectAll(); }

std::uint64_t Runner::nextEpoch() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- functions

int Runner::findFunction(std::string_view name) const {
  // Host functions are looked up first, so a procedure with the same name as one of them is not
  // reached from an expression. Names are compared exactly as they stand. The result is -1 when
  // nothing matches.
  if (int id = hostFunctionId(name); id >= 0) return id;
  // The first match wins. run lists the program's own procedures before those of the libraries, so
  // the program's version hides a library's.
  for (std::size_t i = 0; i < m_procedureNames.size(); ++i)
    if (m_procedureNames[i] == name) return kFnFirstProcedure + static_cast<int>(i);
  return -1;
}

Result<Value> Runner::callFunction(int id, std::vector<Value>& args) {
  // The compiler's type probe evaluates once; a user function is not run then.
  if (m_compiling) return expr::invalidArgument();
  if (m_scanWrites.table)
    if (auto w = endScanWrites(); !w) return w;  // a function may read the file some other way
  if (id < kFnFirstProcedure) return hostFunction(id, args);
  std::size_t i = static_cast<std::size_t>(id - kFnFirstProcedure);
  if (i >= m_procedureNames.size()) return expr::invalidArgument();
  return call(m_procedureNames[i], std::move(args), {});
}

Result<Value> Runner::callByName(std::string_view name, std::vector<Value>& args,
                                 const std::vector<std::string>& refs) {
  if (m_compiling) return expr::invalidArgument();
  if (m_scanWrites.table)
    if (auto w = endScanWrites(); !w) return w;  // a function may read the file some other way
  return call(std::string(name), std::move(args), refs);
}

Result<Value> Runner::callWithRefs(int id, std::vector<Value>& args, const std::vector<std::string>& refs) {
  if (m_compiling) return expr::invalidArgument();
  if (m_scanWrites.table)
    if (auto w = endScanWrites(); !w) return w;  // a function may read the file some other way
  if (id < kFnFirstProcedure) return hostFunction(id, args);
  std::size_t i = static_cast<std::size_t>(id - kFnFirstProcedure);
  if (i >= m_procedureNames.size()) return expr::invalidArgument();
  return call(m_procedureNames[i], std::move(args), refs);
}

// ---------------------------------------------------------------- running

Status Runner::run(const CompiledProgram& program) {
  assert(program.errors.empty());
  m_root = &program;
  m_current = &program;
  m_procedureNames.clear();
  for (auto& [name, proc] : program.procedures) m_procedureNames.push_back(name);
  for (auto& [file, lib] : m_libraries)
    for (auto& [name, proc] : lib->procedures) m_procedureNames.push_back(name);
  bumpEpoch();  // the functions known changed
  m_stopped = false;
  m_toMaster = false;
  m_retryDepth = -1;
  m_ending = Ending::Normal;
  m_programNames.assign(1, "MAIN");
  m_programPaths.assign(1, program.sourcePath);
  m_procedureLines.assign(1, 1);
  Frame frame;
  frame.loops.resize(static_cast<std::size_t>(program.loopSlots));
  execute(program, 0, frame);
  if (auto s = endScanWrites(); !s) fail(m_line, s);
  endLine();
  m_root = nullptr;
  m_current = nullptr;
  m_retired.clear();
  if (m_ending == Ending::Quit) {
    m_host->quit();
    return Status::error(ErrorCode::Cancelled, "QUIT");
  }
  if (m_ending == Ending::Cancelled) return Status::error(ErrorCode::Cancelled, "Program canceled.");
  if (m_stopped) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
  return Status::ok();
}

// Takes the FOR condition out of the scope and hands it to the caller, who tests it with holds
// inside the row callback. The callback then runs for rows that fail the condition too, so polling
// goes on through a long stretch without a match. The pointer still belongs to the expression's
// cache.
const expr::CompiledExpression* Runner::takeFor(ScopeParts& parts) {
  const expr::CompiledExpression* c = parts.scope.forCondition;
  parts.scope.forCondition = nullptr;
  return c;
}

// No condition means that the row is taken.
Result<bool> Runner::holds(const expr::CompiledExpression* condition) {
  if (condition == nullptr) return true;
  return condition->evaluateCondition(m_context);
}

// Once stopped, the answer stays true and the host is not asked again, so each level that unwinds
// sees the same decision.
bool Runner::pollNow() {
  if (m_stopped) return true;
  if (m_poll && m_poll()) m_stopped = true;
  return m_stopped;
}

Status Runner::endScanWrites() {
  table::Table* t = m_scanWrites.table;
  if (t == nullptr) return Status::ok();
  m_scanWrites = {};
  return t->endBulkWrites();
}

bool Runner::keepsScanWrites(const CompiledProgram& program, int pc, Op op) const {
  if (&program != m_scanWrites.program || m_depth != m_scanWrites.depth || pc <= m_scanWrites.from ||
      pc > m_scanWrites.to)
    return false;
  switch (op) {
    case Op::Nop:
    case Op::Jump:
    case Op::Exit:
    case Op::Loop:
    case Op::Assign:
    case Op::Store:
    case Op::Print:
    case Op::If:
    case Op::Case:
    case Op::While:
    case Op::EndWhile:
    case Op::For:
    case Op::EndFor:
    case Op::Replace:
    case Op::EndScan: return true;
    default: return false;
  }
}

bool Runner::fail(int line, const Status& s) {
  // What a SCAN gathered reaches the file before anything else runs.
  if (m_scanWrites.table) {
    if (Status w = endScanWrites(); !w) {
      ++m_errorCount;
      if (m_errorHook) m_errorHook(line, w.message());
    }
  }
  m_lastError = {s.number(), s.message(), line};
  if (m_onError && !m_inHandler) {
    m_inHandler = true;
    const int handlerDepth = m_handlerDepth;
    m_handlerDepth = m_depth;
    Frame frame;
    frame.loops.resize(static_cast<std::size_t>(m_onError->loopSlots));
    const int saved = m_line;
    m_line = line;
    // The handler may set ON ERROR anew: keep this one alive while it runs.
    std::unique_ptr<CompiledProgram> keep = std::move(m_onError);
    execute(*keep, 0, frame);
    if (!m_onError && m_onErrorText.size()) m_onError = std::move(keep);
    m_line = saved;
    m_inHandler = false;
    m_handlerDepth = handlerDepth;
    // RETRY in the handler: the statement that failed runs again.
    const bool retry = m_retryDepth == m_depth;
    if (retry) m_retryDepth = -1;
    return retry;
  }
  ++m_errorCount;
  if (m_errorHook) m_errorHook(line, s.message());
  return false;
}

bool Runner::escapeHandled() {
  if (!m_onEscape || m_inEscape) return false;
  m_inEscape = true;
  Frame frame;
  frame.loops.resize(static_cast<std::size_t>(m_onEscape->loopSlots));
  std::unique_ptr<CompiledProgram> keep = std::move(m_onEscape);
  const int saved = m_line;
  execute(*keep, 0, frame);
  m_line = saved;
  if (!m_onEscape && !m_onEscapeText.empty()) m_onEscape = std::move(keep);
  m_inEscape = false;
  return !m_stopped;
}

void Runner::execute(const CompiledProgram& program, int start, Frame& frame) {
  int pc = start;
  const int count = static_cast<int>(program.statements.size());
  while (pc >= 0 && pc < count && !m_stopped) {
    if (m_toMaster) {
      // RETURN TO MASTER: every procedure returns, the main program goes on.
      if (m_depth > 0) return;
      m_toMaster = false;
    }
    if (m_poll && m_poll()) {
      // ON ESCAPE: its command runs instead of the run stopping.
      if (escapeHandled()) continue;
      m_stopped = true;
      return;
    }
    const Statement& st = program.statements[static_cast<std::size_t>(pc)];
    if (st.line) m_line = st.line;
    const int line = m_line;
    // Statements move tables directly: related children follow first.
    if (m_areas.hasRelations()) m_areas.followRelations();
    if (m_scanWrites.table && !keepsScanWrites(program, pc, st.op)) {
      if (auto s = endScanWrites(); !s) (void)fail(line, s);
    }
    // The statements loops are made of, where their values are plain
    // numbers: no call, no allocation, nothing that can fail.
    if (int quick = quickStep(program, st, pc, frame); quick != kNotQuick) {
      if (quick != kQuickFailed) {
        pc = quick;
        continue;
      }
      if (m_stopped) return;
      if (fail(line, m_quickStatus)) continue;
      pc = st.leave >= 0 ? st.leave : pc + 1;
      continue;
    }
    auto next = stepWithin(program, pc, frame);
    if (next) {
      // RETRY in a procedure this statement called: the statement again
      // (in an error handler: the statement that failed, see fail()).
      if (m_retryDepth == m_depth && !(m_inHandler && m_depth == m_handlerDepth)) {
        m_retryDepth = -1;
        continue;
      }
      pc = *next;
      continue;
    }
    // Calls nested too deep unwind to the statement that began them,
    // which reports the error once.
    if (m_stopped || (m_tooDeep && m_depth > 0)) return;
    m_tooDeep = false;
    if (fail(line, next.status())) continue;
    pc = st.leave >= 0 ? st.leave : pc + 1;
  }
}

int Runner::quickStep(const CompiledProgram& program, const Statement& st, int pc, Frame& frame) {
  switch (st.op) {
    case Op::Nop: return pc + 1;
    case Op::Jump:
    case Op::Exit:
    case Op::Loop: return st.jump;
    case Op::If:
    case Op::Case:
    case Op::While: {
      const int c = fastCondition(st.exprs[0]);
      if (c < 0) return kNotQuick;
      return c ? pc + 1 : st.jump;
    }
    case Op::EndWhile: {
      // The header's test, made here: a pass costs one statement less.
      const Statement& head = program.statements[static_cast<std::size_t>(st.jump)];
      const int c = fastCondition(head.exprs[0]);
      if (c < 0) return kNotQuick;
      return c ? st.jump + 1 : pc + 1;
    }
    case Op::Assign: {
      if (st.targets.size() != 1) return kNotQuick;
      const Target& t = st.targets[0];
      if (!t.subscripts.empty() || t.store != &m_variables || t.generation != m_variables.generation())
        return kNotQuick;
      auto* var = static_cast<expr::Variable*>(t.variable);
      if (var->isArray) return kNotQuick;
      return fastAssign(st.exprs[0], var->value) ? pc + 1 : kNotQuick;
    }
    case Op::EndScan: {
      // The next row of a SCAN over every row, as scanNext() moves to it.
      const Statement& head = program.statements[static_cast<std::size_t>(st.jump)];
      const ScopeSpec& scope = head.scope;
      if ((scope.kind != ScopeSpec::Kind::Default && scope.kind != ScopeSpec::Kind::All) ||
          !scope.forCond.empty() || !scope.whileCond.empty() || !m_skipTo.empty() ||
          (m_pollCount & 4095) == 4095)
        return kNotQuick;
      const LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      if (loop.counted || m_areas.currentArea() != loop.area) return kNotQuick;
      table::Table* t = m_areas.table(loop.area);
      if (t == nullptr || t->eof()) return kNotQuick;
      if (Status s = t->skip(1); !s) {
        m_quickStatus = std::move(s);
        return kQuickFailed;
      }
      if (!t->eof()) {
        ++m_pollCount;
        return st.jump + 1;
      }
      if (m_scanWrites.program == &program && m_scanWrites.from == st.jump) {
        if (Status s = endScanWrites(); !s) {
          m_quickStatus = std::move(s);
          return kQuickFailed;
        }
      }
      return pc + 1;
    }
    default: return kNotQuick;
  }
}

Result<int> Runner::stepWithin(const CompiledProgram& program, int pc, Frame& frame) {
  // What a statement changes only for the time it runs, put back when it
  // is abandoned for lack of memory.
  const int depth = m_depth;
  const int level = m_variables.level();
  const std::size_t names = m_programNames.size();
  const CompiledProgram* current = m_current;
  std::string* capture = m_capture;
  const bool quiet = m_quiet;
  const bool inHandler = m_inHandler;
  try {
    return step(program, pc, frame);
  } catch (const std::bad_alloc&) {
    while (m_variables.level() > level) m_variables.popLevel();
    m_depth = depth;
    if (m_programNames.size() > names) m_programNames.resize(names);
    m_current = current;
    m_capture = capture;
    m_quiet = quiet;
    m_inHandler = inHandler;
    m_compiling = false;
    bumpEpoch();  // names bound in the levels left may be gone
    return expr::outOfMemory();
  }
}

Result<int> Runner::step(const CompiledProgram& p, int pc, Frame& frame) {
  const Statement& st = p.statements[static_cast<std::size_t>(pc)];
  const int next = pc + 1;
  auto done = [&](Status s) -> Result<int> {
    if (!s) return s;
    return next;
  };
  switch (st.op) {
    case Op::Nop: return next;
    case Op::Jump:
    case Op::Exit:
    case Op::Loop: return st.jump;
    case Op::EndWhile: {
      // The header's test, made here: a pass costs one statement less.
      const Statement& head = p.statements[static_cast<std::size_t>(st.jump)];
      auto c = condition(head.exprs[0]);
      if (!c) return c.status();
      return *c ? st.jump + 1 : next;
    }
    case Op::Assign: {
      if (!st.targets.empty()) {
        Value fast;
        if (fastValue(st.exprs[0], fast)) return done(assign(st.targets[0], std::move(fast)));
      }
      auto v = eval(st.exprs[0]);
      if (!v) return v.status();
      if (st.targets.empty()) return next;
      return done(assign(st.targets[0], std::move(v.value())));
    }
    case Op::Store: {
      auto v = eval(st.exprs[0]);
      if (!v) return v.status();
      for (const Target& t : st.targets)
        if (auto s = assign(t, *v); !s) return s;
      return next;
    }
    case Op::Print: return done(print(st));
    case Op::Declare: return done(declare(st));
    case Op::Release:
      for (const NameArg& n : st.names)
        if (auto s = m_variables.release(n.text); !s) return expr::variableNotFound(n.text);
      return next;
    case Op::If:
    case Op::Case:
    case Op::While: {
      auto c = condition(st.exprs[0]);
      if (!c) return c.status();
      return *c ? next : st.jump;
    }
    case Op::For: {
      LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      auto from = eval(st.exprs[0]);
      if (!from) return from.status();
      if (from->type() != ValueType::Numeric) return expr::typeMismatch();
      auto to = number(st.exprs[1]);
      if (!to) return to.status();
      loop.limit = *to;
      loop.stepBy = 1;
      if (!st.exprs[2].empty()) {
        auto by = number(st.exprs[2]);
        if (!by) return by.status();
        loop.stepBy = *by;
      }
      if (auto s = assign(st.targets[0], *from); !s) return s;
      double v = from->num();
      return (loop.stepBy >= 0 ? v <= loop.limit : v >= loop.limit) ? next : st.jump;
    }
    case Op::EndFor: {
      const Statement& head = p.statements[static_cast<std::size_t>(st.jump)];
      LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      const Target& var = head.targets[0];
      const expr::Variable* found =
          var.store == &m_variables && var.generation == m_variables.generation()
              ? static_cast<const expr::Variable*>(var.variable)
              : m_variables.find(var.name);
      if (found == nullptr) return expr::variableNotFound(var.name);
      if (found->isArray || found->value.type() != ValueType::Numeric) return expr::typeMismatch();
      double v = found->value.num() + loop.stepBy;
      if (auto s = assign(var, Value::number(v)); !s) return s;
      return (loop.stepBy >= 0 ? v <= loop.limit : v >= loop.limit) ? st.jump + 1 : next;
    }
    case Op::Scan: {
      LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      auto more = scanNext(st, loop, true);
      if (!more) return more.status();
      if (!*more) return st.jump;
      if (m_scanWrites.table == nullptr && st.jump > pc + 1) {
        table::Table* t = m_areas.table(loop.area);
        if (t != nullptr && t->exclusive() && !t->isCursor()) {
          t->beginBulkWrites();
          m_scanWrites = {t, &p, pc, st.jump - 1, m_depth};
        }
      }
      return next;
    }
    case Op::EndScan: {
      const Statement& head = p.statements[static_cast<std::size_t>(st.jump)];
      LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      auto more = scanNext(head, loop, false);
      if (!more) return more.status();
      if (*more) return st.jump + 1;
      if (m_scanWrites.program == &p && m_scanWrites.from == st.jump)
        if (auto s = endScanWrites(); !s) return s;
      return next;
    }
    case Op::Use: return done(use(st));
    case Op::Select: return done(select(st));
    case Op::Close: {
      bumpEpoch();
      m_locate.clear();
      return done(m_areas.closeAll());
    }
    case Op::Go: return done(go(st));
    case Op::Skip: return done(skip(st));
    case Op::Locate: return done(locate(st));
    case Op::Continue: {
      auto t = tableOf(st);
      if (!t) return t.status();
      auto it = m_locate.find(m_areas.currentArea());
      if (it == m_locate.end()) return continueWithoutLocate();
      auto c = compiled(it->second);
      if (!c) return c.status();
      auto r = (*t)->locate(**c, m_context, true);
      return done(r.status());
    }
    case Op::Seek: return done(seek(st));
    case Op::SetFilter: return done(setFilter(st));
    case Op::SetOrder: return done(setOrder(st));
    case Op::AppendBlank: {
      auto t = tableOf(st);
      if (!t) return t.status();
      AutoLocks locks;
      if (auto s = lockForAppend(**t, locks); !s) return done(s);
      return done((*t)->appendBlank().status());
    }
    case Op::Unlock: return done(unlock(st));
    case Op::Replace: return done(replace(st));
    case Op::Blank: return done(replace(st));
    case Op::Delete: return done(deleteOrRecall(st, false));
    case Op::Recall: return done(deleteOrRecall(st, true));
    case Op::Pack: return done(zapOrPack(st, false));
    case Op::Zap: return done(zapOrPack(st, true));
    case Op::IndexOn: return done(indexOn(st));
    case Op::Reindex: {
      auto t = tableOf(st);
      if (!t) return t.status();
      return done(cdx::reindex(**t));
    }
    case Op::Count:
    case Op::Sum:
    case Op::Average:
    case Op::Calculate: {
      // Statements of one pass run together; should the pass fail, the
      // first runs alone, so that each fails where it would by itself.
      const int n = aggregatesInOnePass(p, pc);
      if (n > 1) {
        std::vector<const Statement*> list;
        for (int k = 0; k < n; ++k) list.push_back(&p.statements[static_cast<std::size_t>(pc + k)]);
        const int line = m_line;
        if (aggregates(list.data(), list.size())) return pc + n;
        m_line = line;
      }
      if (st.op == Op::Calculate) return done(calculate(st));
      return done(countOrSum(st, st.op != Op::Count));
    }
    case Op::List: return done(listing(st, &Runner::list));
    case Op::Set: return done(setSwitch(st));
    case Op::OnError: return done(onError(st));
    case Op::Do: return done(doStatement(st));
    case Op::Parameters: return done(parameters(st, frame));
    case Op::Return: {
      if (!st.exprs.empty()) {
        auto v = eval(st.exprs[0]);
        if (!v) return v.status();
        frame.result = std::move(v.value());
      }
      return -1;
    }
    case Op::Retry:
      // In the main program there is no caller: it ends as RETURN does.
      if (m_depth > 0) m_retryDepth = m_depth - 1;
      return -1;
    case Op::ReturnToMaster:
      if (m_depth > 0) m_toMaster = true;
      return -1;
    case Op::OnEscape: {
      const std::string& text = st.names[0].text;
      if (trim(text).empty()) {
        m_onEscape.reset();
        m_onEscapeText.clear();
        return next;
      }
      auto p = compileStatement(text, 0);
      if (!p->errors.empty()) return langError(p->errors.front().number, p->errors.front().message);
      m_onEscape = std::move(p);
      m_onEscapeText = text;
      return next;
    }
    case Op::Accept: {
      std::string prompt;
      if (!st.exprs[0].empty()) {
        auto v = eval(st.exprs[0]);
        if (!v) return v.status();
        prompt = printText(*v);
      }
      endLine();
      if (!prompt.empty()) {
        write(prompt);
        m_lineOpen = true;  // what follows starts a line of its own
      }
      std::string typed = m_host->input(prompt);
      if (!(st.flags & kInputValue) || trim(typed).empty()) return done(assign(st.targets[0], Value::character(typed)));
      // INPUT: what was typed is an expression.
      Expr typedExpr = Expr::of(typed);
      auto v = eval(typedExpr);
      if (!v) return v.status();
      return done(assign(st.targets[0], std::move(v.value())));
    }
    case Op::Interactive: return done(interactive(st));
    case Op::Sort: return done(sortTo(st));
    case Op::Total: return done(totalTo(st));
    case Op::Join: return done(joinTo(st));
    case Op::CopyMemo:
    case Op::AppendMemo: return done(memoFile(st));
    case Op::SetRelation: return done(setRelation(st));
    case Op::SetSkip: {
      auto area = areaOf(st);
      if (!area) return area.status();
      std::vector<int> children;
      for (const NameArg& n : st.names) {
        auto alias = nameOf(n);
        if (!alias) return alias.status();
        int child = m_areas.areaOf(*alias);
        if (child <= 0 || m_areas.table(child) == nullptr) return expr::aliasNotFound(*alias);
        children.push_back(child);
      }
      if (children.empty()) m_skipTo.erase(*area);
      else m_skipTo[*area] = std::move(children);
      return next;
    }
    case Op::Macro: return done(macroStatement(st, frame));
    case Op::ReleaseAll: return done(releaseAll(st, false));
    case Op::PrivateAll: return done(releaseAll(st, true));
    case Op::ClearMemory: return done(clearMemory(st));
    case Op::Clear:
      endLine();
      m_host->clear();
      return next;
    case Op::DeleteTag: return done(deleteTag(st));
    case Op::AppendFrom: return done(appendFrom(st));
    case Op::CopyTo: return done(copyTo(st));
    case Op::CopyStructure: return done(copyStructure(st));
    case Op::CopyFile:
    case Op::EraseFile:
    case Op::RenameFile: return done(fileCommand(st));
    case Op::Cd: return done(cd(st));
    case Op::ListStructure: return done(listing(st, &Runner::listStructure));
    case Op::DisplayStatus: return done(listing(st, &Runner::displayStatus));
    case Op::ListMemory: return done(listing(st, &Runner::listMemory));
    case Op::CreateTable: return done(createTable(st));
    case Op::AlterTable: return done(alterTable(st));
    case Op::InsertInto: return done(insertInto(st));
    case Op::Sql: return done(sqlStatement(st));
    case Op::SetFields: return done(setFields(st));
    case Op::UpdateOn: return done(updateOn(st));
    case Op::Scatter: return done(scatter(st));
    case Op::Gather: return done(gather(st));
    case Op::Text: return done(textStatement(st));
    case Op::Wait: return done(waitStatement(st));
    case Op::ForEach: {
      LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      auto more = forEachNext(st, loop, true);
      if (!more) return more.status();
      return *more ? next : st.jump;
    }
    case Op::EndForEach: {
      const Statement& head = p.statements[static_cast<std::size_t>(st.jump)];
      LoopState& loop = frame.loops[static_cast<std::size_t>(st.slot)];
      auto more = forEachNext(head, loop, false);
      if (!more) return more.status();
      return *more ? st.jump + 1 : next;
    }
    case Op::Error: return done(errorStatement(st));
    case Op::Cancel:
    case Op::Quit:
      m_ending = st.op == Op::Quit ? Ending::Quit : Ending::Cancelled;
      m_stopped = true;
      return -1;
    case Op::ReportForm: return done(reportForm(st));
    case Op::SetProcedure: return done(setProcedure(st));
    case Op::Modify: return done(modifyFile(st));
    case Op::BuildApp: return done(buildApp(st));
  }
  return next;
}

// ---------------------------------------------------------------- expressions

Result<std::string> Runner::expandMacros(std::string_view text) {
  // Copies the text, putting the trimmed value of the variable in place of each &name outside
  // quotes. The inserted text is not scanned again, so an ampersand within a value stays as it is.
  // With x holding "A", "&x.1" gives "A1", the point only marking where the name ends.
  std::string out;
  char prev = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A bracket opens a string unless it follows a name, ")" or "]", where it is a subscript. In
    // a[&i] the macro is therefore expanded, while in = [&i] it is kept as text.
    if (c == '"' || c == '\'' || (c == '[' && !(isNameChar(static_cast<unsigned char>(prev)) || prev == ')' || prev == ']'))) {
      char q = c == '[' ? ']' : c;
      std::size_t e = text.find(q, i + 1);
      // An unclosed string runs to the end of the text and is copied as it stands; the error is
      // left to the compiler of the expression.
      if (e == std::string_view::npos) e = text.size() - 1;
      out.append(text.substr(i, e - i + 1));
      i = e;
      prev = q;
      continue;
    }
    if (c == '&' && i + 1 < text.size() && isNameStart(static_cast<unsigned char>(text[i + 1]))) {
      std::size_t e = i + 1;
      while (e < text.size() && isNameChar(static_cast<unsigned char>(text[e]))) ++e;
      std::string name = upperAscii(text.substr(i + 1, e - i - 1));
      const expr::Variable* v = m_variables.find(name);
      if (v == nullptr) return expr::variableNotFound(name);
      // An array without a subscript stands for its first element.
      const Value& value = v->isArray ? v->elements.front() : v->value;
      if (value.type() != ValueType::Character) return expr::typeMismatch();
      out.append(trim(value.text()));
      // Checked after each insertion, so that many macros with long values cannot make the text
      // grow without bound.
      if (out.size() > kMaxStatement) return lineTooLong();
      if (e < text.size() && text[e] == '.') ++e;  // the macro's terminator
      // The loop's own increment then lands on the first character after the macro.
      i = e - 1;
      // A macro counts as a name for the bracket test, so &arr[1] is read as a subscript.
      prev = 'x';
      continue;
    }
    out.push_back(c);
    // Blanks leave `prev` alone, so "a [1]" is a subscript just as "a[1]" is.
    if (c != ' ') prev = c;
  }
  return out;
}

Result<const expr::CompiledExpression*> Runner::compiled(const Expr& e) {
  expr::CompileOptions options;
  options.requireNames = false;
  options.deferTypeErrors = true;
  if (!e.macro) {
    if (e.compiled && e.epoch == m_epoch) return &*e.compiled;
    m_compiling = true;
    auto c = expr::compileExpression(e.text, m_context, options);
    m_compiling = false;
    if (!c) return c.status();
    e.compiled = std::move(c.value());
    e.epoch = m_epoch;
    return &*e.compiled;
  }
  auto text = expandMacros(e.text);
  if (!text) return text.status();
  if (e.epoch != m_epoch || e.expanded.size() >= kMacroCache) {
    e.expanded.clear();
    e.epoch = m_epoch;
  }
  auto it = e.expanded.find(*text);
  if (it != e.expanded.end()) return &it->second;
  m_compiling = true;
  auto c = expr::compileExpression(*text, m_context, options);
  m_compiling = false;
  if (!c) return c.status();
  return &e.expanded.emplace(*text, std::move(c.value())).first->second;
}

// Marks the expression busy while it is evaluated. A procedure called from it may reach the same
// statement again and, as the epoch has moved, compile it anew, which would destroy the form still
// in use further up; the nested evaluation therefore works on a copy.
Result<Value> Runner::eval(const Expr& e) {
  if (e.busy) {
    // Evaluated again from within itself (recursion): a copy of its own.
    Expr copy = Expr::of(e.text, e.macro);
    return eval(copy);
  }
  auto c = compiled(e);
  if (!c) return c.status();
  e.busy = true;
  auto v = (*c)->evaluate(m_context);
  e.busy = false;
  return v;
}

Result<bool> Runner::condition(const Expr& e) {
  // Three ways from fast to general: fastCondition answers 0 or 1, or a negative number when it
  // cannot tell; then the compiled form is tested directly if it is current and not in use; last
  // comes eval.
  if (int f = fastCondition(e); f >= 0) return f == 1;
  if (!e.busy && !e.macro && e.compiled && e.epoch == m_epoch) {
    Status error;
    e.busy = true;
    int r = e.compiled->testCondition(m_context, error);
    e.busy = false;
    // A negative result means that the test failed and `error` says why.
    if (r >= 0) return r == 1;
    return error;
  }
  auto v = eval(e);
  if (!v) return v.status();
  if (v->type() == ValueType::Logical) return v->boolean();
  // A null condition counts as false, so IF takes its other branch and WHILE ends.
  if (v->isNull()) return false;
  return expr::typeMismatch();
}

Result<double> Runner::number(const Expr& e) {
  auto v = eval(e);
  if (!v) return v.status();
  if (v->type() != ValueType::Numeric) return expr::typeMismatch();
  return v->num();
}

Result<std::string> Runner::nameOf(const NameArg& n) {
  // A name comes in three forms: an expression in parentheses, which must give a character value
  // and is trimmed; text with macros, which is expanded; or the plain text itself.
  if (n.isExpr) {
    Expr e = Expr::of(n.text);
    auto v = eval(e);
    if (!v) return v.status();
    if (v->type() != ValueType::Character) return expr::typeMismatch();
    return std::string(trim(v->text()));
  }
  if (n.macro) return expandMacros(n.text);
  return n.text;
}

Status Runner::assign(const Target& t, Value v) {
  if (t.subscripts.empty()) {
    if (t.store == &m_variables && t.generation == m_variables.generation()) {
      auto* var = static_cast<expr::Variable*>(t.variable);
      if (!var->isArray) {
        var->value = std::move(v);
        return Status::ok();
      }
    }
    expr::Variable* var = m_variables.find(t.name);
    if (var == nullptr) bumpEpoch();  // a new name: expressions may bind to it
    if (auto s = m_variables.assign(t.name, v); !s) return s;
    t.variable = m_variables.find(t.name);
    t.store = &m_variables;
    t.generation = m_variables.generation();
    return Status::ok();
  }
  int sub[2] = {0, 0};
  for (std::size_t i = 0; i < t.subscripts.size(); ++i) {
    auto n = number(t.subscripts[i]);
    if (!n) return n.status();
    std::int64_t k;
    if (!wholeNumber(*n, 1, 1000000000, k)) return expr::subscriptError();
    sub[i] = static_cast<int>(k);
  }
  return m_variables.assignElement(t.name, sub[0], sub[1], v);
}

// ---------------------------------------------------------------- statements

void Runner::write(std::string_view text) {
  // A capture receives the text even when the console is quiet, which is how a listing can go to a
  // file without being shown.
  if (m_capture) m_capture->append(text);
  if (m_output && !text.empty() && !m_quiet) m_output(text);
}

Status Runner::listing(const Statement& st, Status (Runner::*body)(const Statement&)) {
  if (st.toFile.empty() && !(st.flags & kNoConsole)) return (this->*body)(st);
  // TO FILE: the listing into the file as well; NOCONSOLE: not shown.
  std::string path;
  if (!st.toFile.empty()) {
    auto p = filePath(st.toFile, "txt");
    if (!p) return p.status();
    if (auto w = writesAllowed(*p); !w) return w;
    path = *p;
    if (!(st.flags & kAdditive))
      if (auto s = overwriteCheck(path); !s) return s;
  }
  endLine();
  std::string text;
  std::string* outer = m_capture;
  const bool quiet = m_quiet;
  m_capture = &text;
  m_quiet = quiet || (st.flags & kNoConsole) != 0;
  Status s = (this->*body)(st);
  m_capture = outer;
  m_quiet = quiet;
  if (outer) outer->append(text);
  if (path.empty()) return s;
  std::ofstream out(path, std::ios::binary | ((st.flags & kAdditive) ? std::ios::app : std::ios::trunc));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return Status::error(ErrorCode::Io, fmt::format("{} cannot be written.", path));
  return s;
}

void Runner::endLine() {
  // print does not end its line, so anything that must start in the first column calls this first.
  if (m_lineOpen) write("\n");
  m_lineOpen = false;
}

Status Runner::print(const Statement& st) {
  // The whole line is built before any of it is written, so an error in a later expression leaves
  // no half line behind.
  std::string line;
  for (std::size_t i = 0; i < st.exprs.size(); ++i) {
    auto v = eval(st.exprs[i]);
    if (!v) return v.status();
    if (i) line.push_back(' ');
    line += plainText(*v);
  }
  // Tested after the evaluation: with CONSOLE OFF the functions in the expressions still run.
  if (!Environment::current().console) return Status::ok();
  // The line break comes before the text and not after it, so a following print without kNewLine
  // can go on in the same line. Printing "a" with the flag, "b" without it and "c" with it gives
  // "ab" and then "c" on the next line.
  if (st.flags & kNewLine) {
    if (m_lineOpen) write("\n");
  }
  write(line);
  m_lineOpen = true;
  return Status::ok();
}

Status Runner::declare(const Statement& st) {
  expr::VariableScope scope = (st.flags & kPublic)    ? expr::VariableScope::Public
                              : (st.flags & kPrivate) ? expr::VariableScope::Private
                              : (st.flags & kArray)   ? expr::VariableScope::Private
                                                      : expr::VariableScope::Local;
  bumpEpoch();
  for (const Target& t : st.targets) {
    if (t.subscripts.empty()) {
      Status s = scope == expr::VariableScope::Public    ? m_variables.declarePublic(t.name)
                 : scope == expr::VariableScope::Private ? m_variables.declarePrivate(t.name)
                                                         : m_variables.declareLocal(t.name);
      if (!s) return s;
      continue;
    }
    int dims[2] = {0, 0};
    for (std::size_t i = 0; i < t.subscripts.size(); ++i) {
      auto n = number(t.subscripts[i]);
      if (!n) return n.status();
      std::int64_t k;
      if (!wholeNumber(*n, 1, expr::MemoryVariables::kMaxElements, k)) return expr::subscriptError();
      dims[i] = static_cast<int>(k);
    }
    expr::VariableScope arrayScope = scope;
    if ((st.flags & (kPublic | kPrivate)) == 0 && (st.flags & kArray)) {
      // DIMENSION of a visible variable re-dimensions it where it lives.
      if (const expr::Variable* v = m_variables.find(t.name)) arrayScope = v->scope;
    }
    if (auto s = m_variables.declareArray(t.name, dims[0], dims[1], arrayScope); !s) return s;
  }
  return Status::ok();
}

Result<int> Runner::areaOf(const Statement& st) {
  // Turns the IN clause into a work area number without selecting it. No clause means the current
  // area.
  if (st.in.empty()) return m_areas.currentArea();
  auto n = nameOf(st.in);
  if (!n) return n.status();
  if (trim(*n) == "0") return m_areas.unusedArea();  // IN 0: a free work area
  int area = m_areas.areaOf(*n);
  if (area <= 0) return expr::aliasNotFound(*n);
  return area;
}

Result<table::Table*> Runner::tableOf(const Statement& st) {
  auto a = areaOf(st);
  if (!a) return a.status();
  // With an IN clause the error names the alias that was asked for; without one it says that no
  // table is open.
  table::Table* t = m_areas.table(*a);
  if (t == nullptr) {
    if (!st.in.empty()) return expr::aliasNotFound(st.in.text);
    return noTable();
  }
  return t;
}

Status Runner::use(const Statement& st) {
  auto area = areaOf(st);
  if (!area) return area.status();
  bumpEpoch();
  m_locate.erase(*area);
  std::size_t first = 0;
  std::string file;
  if (!st.names.empty() && st.words.size() < st.names.size()) {
    auto n = nameOf(st.names[0]);
    if (!n) return n.status();
    file = *n;
    first = 1;
  }
  if (file.empty()) return m_areas.closeArea(*area);
  if (file == "?") {
    // USE ?: the host's file chooser; nothing is opened when it is cancelled.
    file = m_host->getFile("dbf", "Open");
    if (file.empty()) return Status::ok();
  }
  std::string alias, order;
  for (std::size_t i = 0; i < st.words.size(); ++i) {
    auto n = nameOf(st.names[first + i]);
    if (!n) return n.status();
    (st.words[i] == "ALIAS" ? alias : order) = *n;
  }
  const int before = m_areas.currentArea();
  // A cursor has no file to find: USE c AGAIN names it by its alias, or by
  // what DBF() gives for it.
  int cursorHolder = 0;
  if (st.flags & kAgain) {
    const int holder = m_areas.areaOf(trim(file));
    if (holder > 0 && holder != *area && m_areas.table(holder) && m_areas.table(holder)->isCursor() &&
        m_areas.table(holder)->tablePath().empty())
      cursorHolder = holder;
    else
      cursorHolder = m_areas.areaOfFile(std::string(trim(file)), *area);
  }
  Result<std::string> path = cursorHolder ? Result<std::string>(std::string()) : tablePath(file);
  if (!path) return path.status();
  // A file open in another area: another cursor over it with AGAIN (in the
  // first open's mode), else refused as xBase does.
  if (const int holder = cursorHolder ? cursorHolder : m_areas.areaOfFile(*path, *area)) {
    if (!(st.flags & kAgain)) return Status::error(ErrorCode::InvalidArgument, "File is in use.", 3);
    auto r = m_areas.useAgainIn(*area, holder, alias, (st.flags & kNoUpdate) != 0);
    if (!r) return r.status();
    if (!st.in.empty()) (void)m_areas.selectArea(before);
    if (!order.empty())
      if (auto s = m_areas.table(*r)->setOrder(upperAscii(order)); !s) return s;
    return Status::ok();
  }
  table::OpenOptions options;
  const Environment& env = Environment::current();
  options.exclusive = (st.flags & kExclusive) ? true : (st.flags & kShared) ? false : env.exclusive;
  options.readOnly = (st.flags & kNoUpdate) != 0 || !mayWrite(*path);
  auto r = m_areas.useIn(*area, *path, alias, options);
  if (!r) return r.status();
  if (!st.in.empty()) (void)m_areas.selectArea(before);
  if (!order.empty()) {
    table::Table* t = m_areas.table(*r);
    if (auto s = t->setOrder(upperAscii(order)); !s) return s;
  }
  return Status::ok();
}

Status Runner::select(const Statement& st) {
  auto n = nameOf(st.names[0]);
  if (!n) return n.status();
  bumpEpoch();
  std::string name(trim(*n));
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (name.size() > 5) return Status::error(ErrorCode::InvalidArgument, "Invalid work area number.");
    int area = std::stoi(name);
    return m_areas.selectArea(area == 0 ? m_areas.unusedArea() : area);
  }
  int area = m_areas.areaOf(name);
  if (area <= 0) return expr::aliasNotFound(name);
  return m_areas.selectArea(area);
}

Status Runner::go(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  if (st.flags & kTop) return (*t)->goTop();
  if (st.flags & kBottom) return (*t)->goBottom();
  auto n = number(st.exprs[0]);
  if (!n) return n.status();
  std::int64_t rec;
  // On an empty table the upper bound is 0, so each record number is out of range. A fraction is
  // cut: 2.7 goes to record 2.
  if (!wholeNumber(*n, 1, (*t)->recordCount(), rec)) return recordOutOfRange();
  return (*t)->goTo(static_cast<table::RecordNumber>(rec));
}

Status Runner::skip(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  std::int64_t by = 1;
  if (!st.exprs.empty()) {
    auto n = number(st.exprs[0]);
    if (!n) return n.status();
    if (!wholeNumber(*n, -2000000000, 2000000000, by)) return expr::invalidArgument();
  }
  // Only a move further past the end already reached is an error; skipping back from the end of
  // the file is allowed.
  if (by > 0 && (*t)->eof()) return endOfFile();
  if (by < 0 && (*t)->bof()) return beginningOfFile();
  return (*t)->skip(by);
}

// Turns the clauses of a statement into a table scope. `defaultAll` tells what a statement without
// clauses means: all rows, as for COUNT or LIST, or the current row only, as for REPLACE or
// DELETE.
Status Runner::scopeOf(const ScopeSpec& spec, ScopeParts& out, bool defaultAll) {
  using K = table::Scope::Kind;
  // Tells whether a scope or condition was written at all. Callers that default to the current row
  // use it to do nothing at the end of the file, where there is no such row.
  out.any = spec.kind != ScopeSpec::Kind::Default || !spec.forCond.empty() || !spec.whileCond.empty();
  switch (spec.kind) {
    case ScopeSpec::Kind::Default:
      // Without a scope: every row with FOR (or by default), from here
      // with WHILE, else the current row.
      if (!spec.whileCond.empty()) out.scope.kind = K::Rest;
      else if (defaultAll || !spec.forCond.empty()) out.scope.kind = K::All;
      else {
        out.scope.kind = K::Next;
        out.scope.count = 1;
      }
      break;
    case ScopeSpec::Kind::All: out.scope.kind = K::All; break;
    case ScopeSpec::Kind::Rest: out.scope.kind = K::Rest; break;
    case ScopeSpec::Kind::Next:
    case ScopeSpec::Kind::Record: {
      auto n = number(spec.count);
      if (!n) return n.status();
      std::int64_t k;
      // NEXT 0 is allowed and takes no rows, while record numbers start at 1.
      if (!wholeNumber(*n, spec.kind == ScopeSpec::Kind::Next ? 0 : 1, INT64_C(4000000000), k))
        return recordOutOfRange();
      out.scope.kind = spec.kind == ScopeSpec::Kind::Next ? K::Next : K::Record;
      out.scope.count = static_cast<std::uint64_t>(k);
      break;
    }
  }
  // The scope borrows the compiled conditions from the statement's caches and does not own them.
  if (!spec.forCond.empty()) {
    auto c = compiled(spec.forCond);
    if (!c) return c.status();
    out.scope.forCondition = *c;
  }
  if (!spec.whileCond.empty()) {
    auto c = compiled(spec.whileCond);
    if (!c) return c.status();
    out.scope.whileCondition = *c;
  }
  return Status::ok();
}

Status Runner::locate(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  static const Expr kAlways = Expr::of(".T.");
  const Expr& cond = st.scope.forCond.empty() ? kAlways : st.scope.forCond;
  // A copy is kept for CONTINUE, set down before the search starts, so it is there whatever the
  // outcome. One is kept for each work area.
  m_locate[m_areas.currentArea()] = Expr::of(cond.text, cond.macro);
  if (st.scope.kind == ScopeSpec::Kind::Default && st.scope.whileCond.empty()) {
    auto c = compiled(cond);
    if (!c) return c.status();
    // With no host to poll, the engine can do the whole search itself.
    if (!m_poll) return (*t)->locate(**c, m_context, false).status();
    // Walked here, polling, to the first row that holds; the engine's
    // locate then starts from the row before it and sets FOUND().
    table::Scope all;
    all.kind = table::Scope::Kind::All;
    table::RecordNumber hit = table::kNoRecord;
    const expr::CompiledExpression* test = *c;
    auto w = (*t)->forEach(all, m_context, [&](table::RecordNumber rec) -> Status {
      // The counter is shared by the row loops, and the mask lets the host be asked once in 4096
      // rows, which keeps the cost of polling low.
      if ((++m_pollCount & 4095) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
      auto holds = test->evaluateCondition(m_context);
      if (!holds) return holds.status();
      if (!*holds) return Status::ok();
      hit = rec;
      // A status that is not OK is the way to break off forEach. This one is no failure; `hit`
      // holds the row found.
      return Status::error(ErrorCode::Cancelled, "found");
    });
    // Cancelled may mean a row found or an interruption by the host; m_stopped, tested next,
    // separates the two.
    if (!w && w.status().code() != ErrorCode::Cancelled) return w.status();
    if (m_stopped) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
    // The engine's locate is called in this case as well, so that it is the one to record the
    // outcome.
    if (hit == table::kNoRecord) return (*t)->locate(**c, m_context, true).status();
    if (auto s = (*t)->goTo(hit); !s) return s;
    // For a hit at the third row in order the pointer goes to the second, and the continuing
    // search moves on to the third. Before the first row there is nothing to step back to, so
    // bof() makes the engine search from the start instead.
    if (auto s = (*t)->skip(-1); !s) return s;
    return (*t)->locate(**c, m_context, !(*t)->bof()).status();
  }
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, true); !s) return s;
  // The walk stops at the first row taken, leaving the pointer there.
  const Status stop = Status::error(ErrorCode::Cancelled, "found");
  // The FOR condition is left in the scope here, so the callback is reached only for a row that
  // meets it.
  auto r = (*t)->forEach(parts.scope, m_context, [&](table::RecordNumber) { return stop; });
  if (!r && r.status().code() != ErrorCode::Cancelled) return r.status();
  return Status::ok();
}

Status Runner::seek(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  if ((*t)->order().empty()) return noOrder();
  auto v = eval(st.exprs[0]);
  if (!v) return v.status();
  auto area = areaOf(st);
  if (!area) return area.status();
  return seekIn(*t, *area, *v);
}

Status Runner::seekIn(table::Table* table, int areaNumber, const Value& wanted, bool visibleOnly) {
  Result<table::Table*> t = table;
  Result<Value> v = wanted;
  Result<int> area = areaNumber;
  // A character value finds the first key it begins with; with EXACT on
  // that key must equal it but for trailing blanks.
  // SET NEAR: a SEEK that fails leaves the table at the next key (FOUND()
  // stays false; at the end of the file when no key follows).
  auto nearMiss = [&](const table::IndexOrder::SeekResult& miss) {
    if (miss.found || !Environment::current().nearSeek || miss.record == table::kNoRecord) return Status::ok();
    return (*t)->goTo(miss.record);
  };
  auto r = (*t)->seek(*v, false);
  if (!r) return r.status();
  if (!r->found) return nearMiss(*r);
  // A key that a row hidden by the filter or SET DELETED holds is passed
  // over: the seek goes on to the next row shown and finds only when that
  // row's key still matches (KEYMATCH() asks the index alone).
  if (visibleOnly) {
    auto shown = (*t)->passes(r->record);
    if (!shown) return shown.status();
    if (!*shown) {
      if (auto s = (*t)->skip((*t)->descending() ? -1 : 1); !s) return s;
      bool matches = false;
      if (!(*t)->eof() && !(*t)->bof()) {
        Value probe = *v;
        if (probe.type() == ValueType::Character) {
          std::string text = probe.text();
          while (!text.empty() && text.back() == ' ') text.pop_back();
          probe = Value::character(text);
        }
        (void)m_variables.assign("__SEEK_VALUE", probe);
        bumpEpoch();
        const int before = m_areas.currentArea();
        (void)m_areas.selectArea(*area);
        auto same = condition(Expr::of("(" + m_areas.key(0, *area) + ") = m.__seek_value"));
        (void)m_areas.selectArea(before);
        (void)m_variables.release("__SEEK_VALUE");
        bumpEpoch();
        if (!same) return same.status();
        matches = *same;
      }
      if (!matches) {
        (*t)->clearFound();
        if (Environment::current().nearSeek && !(*t)->eof() && !(*t)->bof()) return Status::ok();
        if (auto s = (*t)->goBottom(); !s) return s;
        if (!(*t)->eof()) return (*t)->skip(1);
        return Status::ok();
      }
    }
  }
  if (v->type() != ValueType::Character || !Environment::current().exact) return Status::ok();
  const int before = m_areas.currentArea();
  (void)m_areas.selectArea(*area);
  Expr keyExpr = Expr::of(m_areas.key(0, *area));
  auto key = eval(keyExpr);
  (void)m_areas.selectArea(before);
  if (!key) return key.status();
  auto rtrim = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  // Under a GENERAL order case and accents do not tell keys apart.
  bool general = false;
  if (const table::StructuralIndex* index = (*t)->structuralIndex())
    for (const table::TagInfo& tag : index->tags())
      if (tag.name == upperAscii((*t)->order())) general = tag.collation == cdx::kGeneralCollation;
  auto same = [&](std::string_view a, std::string_view b) {
    if (!general) return rtrim(a) == rtrim(b);
    const int width = static_cast<int>(std::max(a.size(), b.size()));
    return cdx::generalSeekKey(a, width, true) == cdx::generalSeekKey(b, width, true);
  };
  if (key->type() == ValueType::Character && !same(key->text(), v->text())) {
    // Another key: a seek that cannot match leaves the table at the end,
    // not found, as a failed SEEK does.
    auto miss = (*t)->seek(Value::character(v->text() + '\x01'), false);
    if (!miss) return miss.status();
    return nearMiss(*miss);
  }
  return Status::ok();
}

Status Runner::setRelation(const Statement& st) {
  auto area = areaOf(st);
  if (!area) return area.status();
  if (m_areas.table(*area) == nullptr) return noTable();
  auto childOf = [&](const NameArg& n) -> Result<int> {
    auto alias = nameOf(n);
    if (!alias) return alias.status();
    int child = m_areas.areaOf(*alias);
    if (child <= 0 || m_areas.table(child) == nullptr) return expr::aliasNotFound(*alias);
    return child;
  };
  if (st.flags & kOff) {
    auto child = childOf(st.names[0]);
    if (!child) return child.status();
    m_areas.clearRelations(*area, *child);
    return Status::ok();
  }
  if (st.exprs.empty()) {
    m_areas.clearRelations(*area);
    m_skipTo.erase(*area);
    return Status::ok();
  }
  for (std::size_t i = 0; i < st.exprs.size(); ++i) {
    auto child = childOf(st.names[i]);
    if (!child) return child.status();
    std::string text = st.exprs[i].text;
    if (st.exprs[i].macro) {
      auto expanded = expandMacros(text);
      if (!expanded) return expanded.status();
      text = *expanded;
    }
    if (auto s = m_areas.setRelation(*area, text, *child, (st.flags & kAdditive) != 0 || i > 0); !s) return s;
  }
  return Status::ok();
}

bool Runner::nextChildRow(int parent) {
  auto it = m_skipTo.find(parent);
  if (it == m_skipTo.end()) return false;
  const std::vector<int>& children = it->second;
  for (std::size_t i = children.size(); i-- > 0;) {
    if (m_areas.advanceChild(children[i])) {
      for (std::size_t j = i + 1; j < children.size(); ++j) m_areas.refollow(children[j]);
      return true;
    }
  }
  return false;
}

Status Runner::setFilter(const Statement& st) {
  auto area = areaOf(st);
  if (!area) return area.status();
  table::Table* t = m_areas.table(*area);
  if (t == nullptr) return noTable();
  // The filter lives with the table, longer than this runner: it reads the
  // session's areas and variables, not the runner's functions.
  expr::EvalContext ctx{&m_areas, &m_variables, nullptr};
  // SET FILTER TO with nothing after it takes the filter away.
  if (st.exprs.empty()) {
    t->setFilter(std::nullopt, ctx);
    return Status::ok();
  }
  // Macros are expanded once, now, and the resulting text is what the filter keeps: changing the
  // macro variable later does not change the filter.
  std::string text = st.exprs[0].text;
  if (st.exprs[0].macro) {
    auto x = expandMacros(text);
    if (!x) return x.status();
    text = *x;
  }
  // Compiled with the table's area selected, so that bare names are looked up there and not in
  // whichever area is current.
  const int before = m_areas.currentArea();
  (void)m_areas.selectArea(*area);
  expr::CompileOptions options;
  options.requireNames = false;
  auto c = expr::compileExpression(text, ctx, options);
  (void)m_areas.selectArea(before);
  if (!c) return c.status();
  // Checked here, so a condition of the wrong type fails at SET FILTER and not at some later move
  // of the pointer.
  if (c->resultType() != ValueType::Logical && c->resultType() != ValueType::Null) return expr::typeMismatch();
  table::WorkAreaSet* areas = &m_areas;
  expr::MemoryVariables* vars = &m_variables;
  const int owner = *area;
  // Compiles the same text again on demand. It captures the areas, the variables and a copy of the
  // text but not the runner, so it stays usable after the runner is gone; the areas and variables
  // have to outlive the filter.
  t->setFilter(std::move(c.value()), ctx, [areas, vars, owner, text] {
    const int was = areas->currentArea();
    (void)areas->selectArea(owner);
    expr::EvalContext again{areas, vars, nullptr};
    expr::CompileOptions o;
    o.requireNames = false;
    auto r = expr::compileExpression(text, again, o);
    (void)areas->selectArea(was);
    return r;
  });
  return Status::ok();
}

Status Runner::setOrder(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  // Left unset when the statement names no direction. In this statement kTop stands for ascending.
  std::optional<bool> descending;
  if (st.flags & kDescending) descending = true;
  if (st.flags & kTop) descending = false;
  if (st.names.empty()) return (*t)->setOrder("");
  auto n = nameOf(st.names[0]);
  if (!n) return n.status();
  std::string tag = upperAscii(trim(*n));
  // Digits alone give the position of a tag, and 0 switches the order off. The length is limited
  // before the conversion, since stoi throws on a number that does not fit.
  if (!tag.empty() && std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int k = tag.size() > 4 ? -1 : std::stoi(tag);
    if (k == 0) return (*t)->setOrder("");
    auto area = areaOf(st);
    if (!area) return area.status();
    std::string name = m_areas.tag(k, *area);
    if (name.empty()) return Status::error(ErrorCode::NotFound, "Index tag is not found.", 1683);
    tag = name;
  }
  return (*t)->setOrder(tag, descending);
}

// What BLANK stores in `f`: an empty text or memo, a blank number or
// logical, the empty date.
Value blankOfField(const table::Field& f) {
  using table::FieldType;
  switch (f.type) {
    case FieldType::Varbinary: case FieldType::General: case FieldType::Blob: return Value::binary("");
    case FieldType::Date: return Value::blank(ValueType::Date);
    case FieldType::DateTime: return Value::blank(ValueType::DateTime);
    case FieldType::Logical: return Value::blank(ValueType::Logical);
    case FieldType::Integer: return Value::blank(ValueType::Numeric, NumericKind::Integer, f.width, f.decimals);
    case FieldType::Double: return Value::blank(ValueType::Numeric, NumericKind::Double, f.width, f.decimals);
    case FieldType::Currency: return Value::blank(ValueType::Numeric, NumericKind::Currency, f.width, f.decimals);
    case FieldType::Numeric: case FieldType::Float:
      return Value::blank(ValueType::Numeric, NumericKind::Float, f.width, f.decimals);
    default: return Value::character("");
  }
}

// A value as REPLACE stores it in `f`: text longer than a character field is
// cut to its width, as the language has always done (the grid and the
// dialogs refuse it instead); a number too wide for a numeric field is error
// 39, the field left as it was.
Status fitForField(const table::Table& t, const table::Field& f, Value& v) {
  using table::FieldType;
  if (v.isNull()) return Status::ok();
  if ((f.type == FieldType::Character || f.type == FieldType::Varchar) && v.type() == ValueType::Character) {
    const std::string& s = v.text();
    const auto width = static_cast<std::size_t>(f.width);
    if (s.size() <= width) return Status::ok();
    std::string_view cut = expr::text::substr(s, 0, width);
    if (t.codePage() == 65001 || f.binary()) {
      // Widths count bytes there: whole characters that fit.
      while (cut.size() > width) cut = expr::text::substr(cut, 0, expr::text::length(cut) - 1);
    }
    v = Value::character(std::string(cut));
    return Status::ok();
  }
  if ((f.type == FieldType::Numeric || f.type == FieldType::Float) && v.type() == ValueType::Numeric &&
      !v.isBlank()) {
    double n = v.num();
    if (!std::isfinite(n)) return expr::numericOverflow();
    // Well inside the width: no need to write the figures out. With k
    // places before the point, a value under 10^k - 10^-d stays under
    // 10^k when rounded to d decimals (exact enough in a double while
    // k + d <= 15).
    const int decimals = std::max(0, f.decimals);
    const int places = f.width - (decimals > 0 ? decimals + 1 : 0) - (n < 0 ? 1 : 0);
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (places >= 1 && places + decimals <= 15 && std::fabs(n) < kPow10[places] - 1.0 / kPow10[decimals])
      return Status::ok();
    std::string text = fmt::format("{:.{}f}", std::fabs(n), std::max(0, f.decimals));
    std::size_t need = text.size() + (n < 0 && text.find_first_not_of("0.") != std::string::npos ? 1 : 0);
    if (need > static_cast<std::size_t>(f.width)) return expr::numericOverflow();
    return Status::ok();
  }
  if (f.type == FieldType::Integer && v.type() == ValueType::Numeric) {
    double r = std::round(v.num());
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) return expr::numericOverflow();
  }
  return Status::ok();
}

Status Runner::replace(const Statement& st) {
  // BLANK is a REPLACE of each field with its type's blank.
  const bool blanking = st.op == Op::Blank;
  table::Table* table = st.in.empty() ? m_areas.table(m_areas.currentArea()) : nullptr;
  if (table == nullptr) {
    auto t = tableOf(st);
    if (!t) return t.status();
    table = *t;
  }
  // The fields and the compiled values, worked out once while the names
  // they were found under hold (a REPLACE in a SCAN runs once a row).
  const std::uint64_t generation = m_areas.generation();
  StatementCache* cache = st.cache.get();
  if (cache == nullptr || cache->epoch != m_epoch || cache->generation != generation || cache->table != table) {
    auto plan = std::make_shared<StatementCache>();
    plan->table = table;
    // BLANK without FIELDS empties every field.
    if (blanking && st.names.empty())
      for (std::size_t i = 0; i < table->fields().size(); ++i)
        plan->fields.push_back({table, static_cast<int>(i), false});
    for (std::size_t k = 0; k < st.names.size(); ++k) {
      if (st.names[k].isExpr || st.names[k].macro) plan->keep = false;
      auto name = nameOf(st.names[k]);
      if (!name) return name.status();
      std::string_view f = *name;
      table::Table* owner = table;
      std::string_view alias;
      if (auto p = f.find("->"); p != std::string_view::npos) {
        alias = trim(f.substr(0, p));
        f = f.substr(p + 2);
      } else if (auto q = f.find('.'); q != std::string_view::npos) {
        alias = trim(f.substr(0, q));
        f = f.substr(q + 1);
      }
      if (!alias.empty() && upperAscii(alias) != "M") {
        int area = m_areas.areaOf(alias);
        owner = area ? m_areas.table(area) : nullptr;
        if (owner == nullptr) return expr::aliasNotFound(alias);
      }
      int i = owner->resolveFieldName(trim(f));
      if (i < 0) return expr::variableNotFound(upperAscii(trim(f)));
      bool additive = k < st.words.size() && st.words[k] == "ADDITIVE" && owner->fields()[i].isMemo();
      plan->fields.push_back({owner, i, additive});
    }
    plan->epoch = plan->keep ? m_epoch : 0;
    plan->generation = generation;
    st.cache = plan;
    cache = plan.get();
  }
  // The statement's plan stays alive while it runs, even should a function
  // it calls run the statement again.
  const std::shared_ptr<StatementCache> hold = st.cache;
  const auto& fields = cache->fields;
  // The buffers of the plan, unless the statement runs within itself (a
  // function of its values runs it again).
  StatementCache::Buffers own;
  StatementCache::Buffers& buffers = cache->busy ? own : cache->buffers;
  struct Busy {
    StatementCache* cache;
    bool was;
    ~Busy() { cache->busy = was; }
  } busy{cache, cache->busy};
  cache->busy = true;
  auto& values = buffers.values;
  auto& row = buffers.row;
  auto& others = buffers.others;
  // The values' compiled forms, once the statement has rows to change
  // (those of the plan while they hold).
  auto compileValues = [&]() -> Status {
    if (&buffers == &cache->buffers && cache->valuesEpoch == m_epoch && values.size() == st.exprs.size())
      return Status::ok();
    values.clear();
    cache->valuesEpoch = 0;
    for (const Expr& e : st.exprs) {
      auto c = compiled(e);
      if (!c) return c.status();
      values.push_back(*c);
    }
    // A macro's text may differ from one run to the next.
    if (&buffers == &cache->buffers &&
        std::none_of(st.exprs.begin(), st.exprs.end(), [](const Expr& e) { return e.macro; }))
      cache->valuesEpoch = m_epoch;
    return Status::ok();
  };
  auto replaceRow = [&](table::RecordNumber rec) -> Status {
    row.clear();
    others.clear();
    // The values are all worked out first, from the row as it was.
    for (std::size_t i = 0; i < (blanking ? fields.size() : values.size()); ++i) {
      const StatementCache::Field& to = fields[i];
      Value value;
      if (blanking) {
        value = blankOfField(to.table->fields()[to.field]);
      } else {
        auto v = values[i]->evaluate(m_context);
        if (!v) return v.status();
        value = std::move(v.value());
      }
      if (to.additive && value.type() == ValueType::Character) {
        table::RecordNumber at = to.table == table ? rec : to.table->recno();
        auto old = to.table->value(at, to.field);
        if (!old) return old.status();
        if (old->type() == ValueType::Character) value = Value::character(old->text() + value.text());
      }
      if (auto s = fitForField(*to.table, to.table->fields()[to.field], value); !s) return s;
      if (to.table == table) {
        row.emplace_back(to.field, std::move(value));
      } else {
        others.emplace_back(i, std::move(value));
      }
    }
    if (!row.empty()) {
      if (auto s = table->replaceFields(rec, row); !s) return s;
    }
    for (auto& [i, value] : others) {
      table::Table* other = fields[i].table;
      if (other->eof()) continue;
      if (auto s = other->replaceFields(other->recno(), {{fields[i].field, std::move(value)}}); !s) return s;
    }
    return Status::ok();
  };
  // Shared tables: the rows it changes locked first (and the current rows of
  // the other areas it replaces in).
  AutoLocks locks;
  auto lockOthers = [&]() -> Status {
    for (const StatementCache::Field& to : fields)
      if (to.table != table && !to.table->eof())
        if (auto s = lockRecordForChange(*to.table, to.table->recno(), locks); !s) return s;
    return Status::ok();
  };
  const bool talk = Environment::current().talk && !blanking;
  if (st.scope.kind == ScopeSpec::Kind::Default && st.scope.forCond.empty() && st.scope.whileCond.empty()) {
    // The current record alone.
    if (table->eof()) return Status::ok();
    if (auto s = compileValues(); !s) return s;
    table::Scope current;
    current.kind = table::Scope::Kind::Next;
    current.count = 1;
    if (auto s = lockForChange(*table, current, locks); !s) return s;
    if (auto s = lockOthers(); !s) return s;
    table->beginBulkWrites();
    Status s = replaceRow(table->recno());
    if (Status w = table->endBulkWrites(); s && !w) s = w;
    if (!s) return s;
    if (talk) {
      endLine();
      write("1 records replaced\n");
    }
    return Status::ok();
  }
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, false); !s) return s;
  if (!parts.any && table->eof()) return Status::ok();
  if (auto s = compileValues(); !s) return s;
  if (auto s = lockForChange(*table, parts.scope, locks); !s) return s;
  if (auto s = lockOthers(); !s) return s;
  const expr::CompiledExpression* cond = takeFor(parts);
  std::uint64_t replaced = 0;
  auto r = table->forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    if ((++m_pollCount & 4095) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    ++replaced;
    return replaceRow(rec);
  });
  if (!r) return r.status();
  if (talk) {
    endLine();
    write(fmt::format("{} records replaced\n", replaced));
  }
  return Status::ok();
}

Status Runner::deleteOrRecall(const Statement& st, bool recall) {
  auto t = tableOf(st);
  if (!t) return t.status();
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, false); !s) return s;
  if (!parts.any && (*t)->eof()) return Status::ok();
  AutoLocks locks;
  if (auto s = lockForChange(**t, parts.scope, locks); !s) return s;
  auto r = recall ? (*t)->recallRows(parts.scope, m_context) : (*t)->deleteRows(parts.scope, m_context);
  if (!r) return r.status();
  if (Environment::current().talk) {
    endLine();
    write(fmt::format("{} records {}\n", *r, recall ? "recalled" : "deleted"));
  }
  return Status::ok();
}

namespace {

bool isAggregate(Op op) { return op == Op::Count || op == Op::Sum || op == Op::Average || op == Op::Calculate; }

// The texts a statement's pass evaluates: its FOR and its expressions.
std::vector<std::string_view> passTexts(const Statement& st) {
  std::vector<std::string_view> out{st.scope.forCond.text};
  for (const Expr& e : st.exprs) out.push_back(e.text);
  return out;
}

// Whether `text` names `name` (case-insensitive, as a whole word).
bool namesWord(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i + name.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(text[i + k])) == std::toupper(static_cast<unsigned char>(name[k]));
    if (!same) continue;
    if ((i == 0 || !word(text[i - 1])) && (i + name.size() == text.size() || !word(text[i + name.size()])))
      return true;
  }
  return false;
}

}  // namespace

int Runner::aggregatesInOnePass(const CompiledProgram& p, int pc) {
  // COUNT, SUM, AVERAGE and CALCULATE statements in a row over every row of one table
  // with one FOR (or none) give the same results in one pass as in one pass
  // each, as long as what they evaluate calls nothing (no function, no
  // macro: nothing that could see the order of evaluation) and none reads a
  // variable an earlier one of them assigns.
  const Statement& first = p.statements[static_cast<std::size_t>(pc)];
  auto plain = [](const Statement& st) {
    if (st.scope.kind != ScopeSpec::Kind::Default && st.scope.kind != ScopeSpec::Kind::All) return false;
    if (!st.scope.whileCond.empty() || !st.scope.count.empty()) return false;
    for (std::string_view t : passTexts(st))
      if (t.find_first_of("(&") != std::string_view::npos) return false;
    for (const Expr& e : st.exprs)
      if (e.macro) return false;
    return !st.scope.forCond.macro;
  };
  if (!plain(first)) return 1;
  auto t = tableOf(first);
  if (!t) return 1;
  std::vector<std::string> assigned;
  auto noteTargets = [&](const Statement& st) {
    if (st.op == Op::Calculate) {
      for (const Target& target : st.targets) assigned.push_back(target.name);
      return;
    }
    for (std::size_t i = 0; i < st.words.size() && i < st.names.size(); ++i)
      if (st.words[i] == "TO")
        for (std::string_view n : splitCommas(st.names[i].text)) {
          std::string_view name = trim(n);
          if (upperAscii(name.substr(0, 6)) == "ARRAY " || upperAscii(name.substr(0, 6)) == "ARRAY\t")
            name = trim(name.substr(6));
          if (name.size() > 2 && (name[0] == 'm' || name[0] == 'M') && name[1] == '.') name.remove_prefix(2);
          assigned.emplace_back(name);
        }
  };
  noteTargets(first);
  int n = 1;
  const int count = static_cast<int>(p.statements.size());
  while (pc + n < count) {
    const Statement& st = p.statements[static_cast<std::size_t>(pc + n)];
    if (!isAggregate(st.op) || !plain(st) || st.scope.forCond.text != first.scope.forCond.text ||
        st.in.text != first.in.text)
      break;
    auto other = tableOf(st);
    if (!other || *other != *t) break;
    bool reads = false;
    for (std::string_view text : passTexts(st))
      for (const std::string& name : assigned) reads = reads || namesWord(text, name);
    if (reads) break;
    noteTargets(st);
    ++n;
  }
  return n;
}

Status Runner::countOrSum(const Statement& st, bool sum) {
  (void)sum;
  const Statement* one[] = {&st};
  return aggregates(one, 1);
}

Status Runner::aggregates(const Statement* const* sts, std::size_t n) {
  const Statement& head = *sts[0];
  auto t = tableOf(head);
  if (!t) return t.status();
  table::Table* table = *t;
  ScopeParts parts;
  if (auto s = scopeOf(head.scope, parts, true); !s) return s;
  // What each statement gathers.
  struct Gather {
    const Statement* st = nullptr;
    bool sum = false;
    std::vector<Target> to;
    std::string toArray;  // TO ARRAY a
    std::vector<Expr> fieldExprs;
    std::vector<const expr::CompiledExpression*> exprs;
    std::vector<double> totals;
    std::vector<int> decimals;
    std::vector<std::uint64_t> counts;
    std::optional<Calculation> calc;  // CALCULATE
  };
  std::vector<Gather> gathers(n);
  for (std::size_t k = 0; k < n; ++k) {
    Gather& g = gathers[k];
    const Statement& st = *sts[k];
    g.st = &st;
    g.sum = st.op != Op::Count;
    if (st.op == Op::Calculate) {
      g.calc.emplace();
      if (auto s = prepareCalculation(st, *g.calc); !s) return s;
      continue;
    }
    for (std::size_t i = 0; i < st.words.size(); ++i) {
      if (st.words[i] != "TO") continue;
      auto [w, rest] = std::pair{trim(st.names[i].text).substr(0, 6), trim(st.names[i].text)};
      if (upperAscii(w) == "ARRAY " || upperAscii(w) == "ARRAY\t") {
        g.toArray = upperAscii(trim(rest.substr(6)));
        if (g.toArray.empty()) return missingClause();
        continue;
      }
      for (std::string_view name0 : splitCommas(st.names[i].text)) {
        std::string_view name = trim(name0);
        if (name.size() > 2 && (name[0] == 'm' || name[0] == 'M') && name[1] == '.') name.remove_prefix(2);
        g.to.push_back(Target{upperAscii(name), {}});
      }
    }
    if (!g.sum) continue;
    // SUM: the expressions given, or every numeric field.
    if (st.exprs.empty()) {
      for (const auto& f : table->fields()) {
        if (f.type == table::FieldType::Numeric || f.type == table::FieldType::Float ||
            f.type == table::FieldType::Integer || f.type == table::FieldType::Double ||
            f.type == table::FieldType::Currency)
          g.fieldExprs.push_back(Expr::of(f.name));
      }
    }
    const std::vector<Expr>& list = st.exprs.empty() ? g.fieldExprs : st.exprs;
    for (const Expr& e : list) {
      auto c = compiled(e);
      if (!c) return c.status();
      g.exprs.push_back(*c);
    }
    if (!g.to.empty() && g.to.size() != g.exprs.size()) return missingClause();
    g.totals.assign(g.exprs.size(), 0.0);
    g.decimals.assign(g.exprs.size(), 0);
    g.counts.assign(g.exprs.size(), 0);
  }
  const bool anySum = std::any_of(gathers.begin(), gathers.end(), [](const Gather& g) { return g.sum; });
  Result<std::uint64_t> r = std::uint64_t{0};
  std::uint64_t matched = 0;
  if (!anySum && !m_poll) {
    r = table->countRows(parts.scope, m_context);
    if (r) matched = *r;
  } else {
    // Row by row, so that the host can stop a long pass.
    const expr::CompiledExpression* cond = takeFor(parts);
    r = table->forEach(parts.scope, m_context, [&](table::RecordNumber) -> Status {
      if ((++m_pollCount & 4095) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
      auto h = holds(cond);
      if (!h) return h.status();
      if (!*h) return Status::ok();
      ++matched;
      for (Gather& g : gathers) {
        if (g.calc) {
          if (auto s = calculationRow(*g.calc); !s) return s;
          continue;
        }
        for (std::size_t i = 0; i < g.exprs.size(); ++i) {
          auto v = g.exprs[i]->evaluate(m_context);
          if (!v) return v.status();
          if (v->isNull()) continue;
          if (v->type() != ValueType::Numeric) return expr::typeMismatch();
          g.totals[i] += v->num();
          ++g.counts[i];
          g.decimals[i] = std::max<int>(g.decimals[i], v->numeric().decimals);
        }
      }
      return Status::ok();
    });
  }
  if (!r) return r.status();
  for (Gather& g : gathers) {
    if (g.st->line) m_line = g.st->line;
    if (g.calc) {
      if (auto s = finishCalculation(*g.calc); !s) return s;
      continue;
    }
    if (!g.sum) {
      const Value v = Value::integer(static_cast<std::int64_t>(matched));
      if (!g.toArray.empty()) {
        if (auto s = fillArray(g.toArray, {{v}}); !s) return s;
      } else if (!g.to.empty()) {
        if (auto s = assign(g.to[0], v); !s) return s;
      } else if (Environment::current().talk) {
        endLine();
        write(fmt::format("{} records\n", matched));
      }
      continue;
    }
    if (g.st->op == Op::Average) {
      const int dec = Environment::current().decimals;
      for (std::size_t i = 0; i < g.totals.size(); ++i) {
        g.totals[i] = g.counts[i] ? g.totals[i] / static_cast<double>(g.counts[i]) : 0.0;
        g.decimals[i] = std::max(g.decimals[i], dec);
      }
    }
    if (!g.toArray.empty()) {
      std::vector<std::vector<Value>> rows(1);
      for (std::size_t i = 0; i < g.totals.size(); ++i)
        rows[0].push_back(Value::number(g.totals[i], NumericKind::Float, -1, g.decimals[i]));
      if (auto s = fillArray(g.toArray, rows); !s) return s;
      continue;
    }
    for (std::size_t i = 0; i < g.to.size(); ++i)
      if (auto s = assign(g.to[i], Value::number(g.totals[i], NumericKind::Float, -1, g.decimals[i])); !s) return s;
    if (g.to.empty() && Environment::current().talk) {
      endLine();
      std::string line;
      for (std::size_t i = 0; i < g.totals.size(); ++i) {
        if (i) line.push_back(' ');
        line += plainText(Value::number(g.totals[i], NumericKind::Float, -1, g.decimals[i]));
      }
      write(line + "\n");
    }
  }
  return Status::ok();
}

Status Runner::list(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  table::Table* table = *t;
  const bool display = (st.flags & kDisplay) != 0;
  ScopeParts parts;
  if (auto s = scopeOf(st.scope, parts, !display); !s) return s;
  if (display && !parts.any && table->eof()) return Status::ok();
  struct Column {
    std::string heading;
    const expr::CompiledExpression* expr = nullptr;
    int field = -1;
    std::size_t width = 0;
    bool right = false;
  };
  std::vector<Column> columns;
  const Environment& env = Environment::current();
  // A field shows at its width (numbers right-aligned), whether the list
  // names it or lists every field.
  auto fieldColumn = [&](std::size_t i, std::string heading) {
    const auto& f = table->fields()[i];
    Column c;
    c.heading = std::move(heading);
    c.field = static_cast<int>(i);
    std::size_t w = static_cast<std::size_t>(f.width);
    switch (f.type) {
      case table::FieldType::Memo:
      case table::FieldType::General:
      case table::FieldType::Blob: w = 4; break;
      case table::FieldType::Date: w = env.century ? 10 : 8; break;
      case table::FieldType::Logical: w = 3; break;
      case table::FieldType::Integer: w = 11; break;
      case table::FieldType::Double: w = 20; break;
      case table::FieldType::Currency: w = 20; break;
      case table::FieldType::DateTime: w = env.century ? 22 : 20; break;
      default: break;
    }
    c.right = f.type == table::FieldType::Numeric || f.type == table::FieldType::Float ||
              f.type == table::FieldType::Integer || f.type == table::FieldType::Double ||
              f.type == table::FieldType::Currency;
    c.width = std::max(w, c.heading.size());
    return c;
  };
  if (auto shown = st.exprs.empty() ? shownFields(st, *table) : std::vector<int>(); !shown.empty()) {
    // SET FIELDS ON: the fields of the list.
    for (int i : shown)
      columns.push_back(fieldColumn(static_cast<std::size_t>(i), upperAscii(table->fields()[static_cast<std::size_t>(i)].name)));
  } else if (st.exprs.empty()) {
    for (std::size_t i = 0; i < table->fields().size(); ++i)
      columns.push_back(fieldColumn(i, upperAscii(table->fields()[i].name)));
  } else {
    for (const Expr& e : st.exprs) {
      if (!e.macro) {
        const int field = table->resolveFieldName(e.text);
        if (field >= 0 && !table->fields()[static_cast<std::size_t>(field)].system()) {
          columns.push_back(fieldColumn(static_cast<std::size_t>(field), e.text));
          continue;
        }
      }
      auto x = compiled(e);
      if (!x) return x.status();
      Column c;
      c.heading = e.text;
      c.expr = *x;
      c.right = (*x)->resultType() == ValueType::Numeric;
      c.width = std::max<std::size_t>(c.heading.size(), (*x)->keyWidth() > 0 && (*x)->resultType() == ValueType::Character
                                                            ? static_cast<std::size_t>((*x)->keyWidth())
                                                            : 0);
      columns.push_back(std::move(c));
    }
  }
  const bool off = (st.flags & kOff) != 0;
  auto emitLine = [&](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    write(line);
    write("\n");
  };
  // Each cell follows a blank; the first after the record number follows the
  // record's deletion mark ("*" for a flagged record) instead.
  auto cell = [&](std::string& line, const Column& c, std::string text, char lead = ' ') {
    line.push_back(lead);
    // Columns line up by characters: a value of a UTF-8 table may fill its
    // width in bytes with fewer characters.
    std::size_t n = expr::text::length(text);
    if (n < c.width) {
      if (c.right) line.append(c.width - n, ' ');
      line += text;
      if (!c.right) line.append(c.width - n, ' ');
    } else {
      line += text;
    }
  };
  endLine();
  if (env.headings) {
    std::string line = off ? std::string() : std::string("Record# ");
    for (const Column& c : columns) {
      Column h = c;
      h.right = false;
      cell(line, h, c.heading);
    }
    emitLine(off ? line.substr(1) : line);
  }
  const expr::CompiledExpression* cond = takeFor(parts);
  auto listArea = areaOf(st);
  if (!listArea) return listArea.status();
  auto row = [&](table::RecordNumber rec) -> Status {
    if ((++m_pollCount & 1023) == 0 && pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
    auto h = holds(cond);
    if (!h) return h.status();
    if (!*h) return Status::ok();
    std::string line = off ? std::string() : fmt::format("{:>7} ", rec);
    char mark = ' ';
    if (!off) {
      auto flagged = table->isDeleted(rec);
      if (!flagged) return flagged.status();
      if (*flagged) mark = '*';
    }
    bool first = true;
    for (const Column& c : columns) {
      std::string text;
      if (c.field >= 0) {
        const auto& f = table->fields()[static_cast<std::size_t>(c.field)];
        if (f.type == table::FieldType::Memo || f.type == table::FieldType::General ||
            f.type == table::FieldType::Blob) {
          text = "Memo";
        } else {
          auto v = table->value(rec, c.field);
          if (!v) return v.status();
          if (v->type() == ValueType::Numeric && !v->isNull()) {
            int dec = f.type == table::FieldType::Integer ? 0 : f.type == table::FieldType::Currency ? 4 : f.decimals;
            text = formatNumber(v->num(), static_cast<int>(c.width), dec, env);
          } else {
            text = plainText(*v);
          }
        }
      } else {
        auto v = c.expr->evaluate(m_context);
        if (!v) return v.status();
        text = plainText(*v);
        if (v->type() == ValueType::Numeric) text = std::string(trim(text));
      }
      cell(line, c, std::move(text), first ? mark : ' ');
      first = false;
    }
    if (columns.empty() && mark == '*') line.push_back(mark);
    emitLine(off ? line.substr(std::min<std::size_t>(1, line.size())) : line);
    return Status::ok();
  };
  auto r = table->forEach(parts.scope, m_context, [&](table::RecordNumber rec) -> Status {
    if (auto s = row(rec); !s) return s;
    // SET SKIP: the row again with each further row of its child.
    while (nextChildRow(*listArea))
      if (auto s = row(rec); !s) return s;
    return Status::ok();
  });
  return r.status();
}

Status Runner::setSwitch(const Statement& st) {
  Environment& env = Environment::current();
  const std::string& sw = st.words[0];
  const std::string value = upperAscii(st.names[0].text);
  const bool on = value == "ON";
  static const std::pair<const char*, bool Environment::*> kFlags[] = {
      {"TALK", &Environment::talk}, {"NOTIFY", &Environment::notify},
      {"CONSOLE", &Environment::console}, {"CENTURY", &Environment::century},
      {"BELL", &Environment::bell}, {"BLINK", &Environment::blink},
      {"CONFIRM", &Environment::confirm}, {"CURSOR", &Environment::cursorWhileWaiting},
      {"DELETED", &Environment::deleted}, {"ESCAPE", &Environment::escape},
      {"EXACT", &Environment::exact}, {"NEAR", &Environment::nearSeek}, {"ANSI", &Environment::ansi},
      {"EXCLUSIVE", &Environment::exclusive}, {"HEADINGS", &Environment::headings},
      {"MULTILOCKS", &Environment::multiLocks}, {"SAFETY", &Environment::safety},
      {"SECONDS", &Environment::seconds}, {"CLOCK", &Environment::clock},
      {"NULL", &Environment::nullDisplay}, {"RESOURCE", &Environment::resource},
      {"CPDIALOG", &Environment::codePagePrompt}, {"STATUS", &Environment::textStatus},
      {"STATUS BAR", &Environment::statusBar}, {"FIXED", &Environment::fixed},
      {"FIELDS", &Environment::fields}, {"COMPATIBLE", &Environment::compatible}};
  const bool to = value != "ON" && value != "OFF";
  if (!to || sw != "CENTURY") {
    for (const auto& [name, member] : kFlags) {
      if (sw != name) continue;
      if (to) return unrecognizedPhrase();
      env.*member = on;
      return Status::ok();
    }
  }
  if (sw == "PRINTER" && !to) return Status::ok();  // output goes to the printer through REPORT FORM only
  if (sw == "DATE") {
    std::string name = value;
    if (name.empty()) name = "AMERICAN";
    auto f = dateFormatFromName(name);
    if (!f) return unrecognizedPhrase();
    env.dateFormat = *f;
    return Status::ok();
  }
  auto whole = [&](std::size_t i, std::int64_t lo, std::int64_t hi, std::int64_t& out) -> Status {
    auto v = number(st.exprs[i]);
    if (!v) return v.status();
    if (!wholeNumber(*v, lo, hi, out)) return expr::invalidArgument();
    return Status::ok();
  };
  std::int64_t k = 0;
  if (sw == "CENTURY") {
    // SET CENTURY TO [n [ROLLOVER y]]: n 19 or 20 shows four-digit years.
    env.century = true;
    std::size_t next = 0;
    if (!st.exprs.empty() && (st.words.size() < 2 || st.exprs.size() == 2)) {
      if (auto s = whole(0, 0, 99, k); !s) return s;
      next = 1;
    }
    if (st.words.size() > 1 && next < st.exprs.size()) {
      if (auto s = whole(next, 0, 99, k); !s) return s;
      env.rolloverYear = static_cast<int>(k);
    }
    return Status::ok();
  }
  if (sw == "MEMOWIDTH") {
    // SET MEMOWIDTH TO [n]: 8 to 8192 characters; without n, 50.
    if (st.exprs.empty()) {
      env.memoWidth = 50;
      return Status::ok();
    }
    if (auto s = whole(0, 8, 8192, k); !s) return s;
    env.memoWidth = static_cast<int>(k);
    return Status::ok();
  }
  if (sw == "REPROCESS") {
    // SET REPROCESS TO n [SECONDS] | AUTOMATIC; TO alone: the start-up value.
    env.reprocessSeconds = false;
    const bool automatic = std::find(st.words.begin(), st.words.end(), "AUTOMATIC") != st.words.end();
    if (automatic || st.exprs.empty()) {
      env.reprocess = automatic ? -2 : 0;
      return Status::ok();
    }
    if (auto s = whole(0, -2, 32000, k); !s) return s;
    env.reprocess = static_cast<int>(k);
    env.reprocessSeconds = k > 0 && std::find(st.words.begin(), st.words.end(), "SECONDS") != st.words.end();
    return Status::ok();
  }
  if (sw == "DECIMALS" || sw == "HOURS" || sw == "TABLEVALIDATE" || sw == "REFRESH") {
    if (st.exprs.empty()) {
      // SET x TO: the start-up value.
      const Environment defaults;
      if (sw == "DECIMALS") env.decimals = 2;
      else if (sw == "HOURS") env.hours = 12;
      else if (sw == "TABLEVALIDATE") env.tableValidate = defaults.tableValidate;
      else {
        env.refreshBrowse = defaults.refreshBrowse;
        env.refreshBuffers = defaults.refreshBuffers;
      }
      return Status::ok();
    }
    if (sw == "DECIMALS") {
      if (auto s = whole(0, 0, 18, k); !s) return s;
      env.decimals = static_cast<int>(k);
    } else if (sw == "HOURS") {
      if (auto s = whole(0, 12, 24, k); !s) return s;
      if (k != 12 && k != 24) return expr::invalidArgument();
      env.hours = static_cast<int>(k);
    } else if (sw == "TABLEVALIDATE") {
      if (auto s = whole(0, 0, 15, k); !s) return s;
      env.tableValidate = static_cast<int>(k);
    } else {
      if (auto s = whole(0, 0, 3600, k); !s) return s;
      env.refreshBrowse = static_cast<int>(k);
      if (st.exprs.size() > 1) {
        if (auto s = whole(1, -1, 3600, k); !s) return s;
        env.refreshBuffers = static_cast<int>(k);
      }
    }
    return Status::ok();
  }
  std::string text = st.names[0].text;
  if (st.names[0].isExpr || (!text.empty() && text.front() == '(')) {
    NameArg n{text, true};
    auto v = nameOf(n);
    if (!v) return v.status();
    text = *v;
  } else if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  if (sw == "COLLATE") {
    // SET COLLATE TO "MACHINE" | "GENERAL": the order of the indexes built from now on.
    const std::string name = upperAscii(trim(text));
    if (name != "MACHINE" && name != "GENERAL")
      return langError(kErrNoCollation, fmt::format("Collating sequence \"{}\" is not found.", name));
    env.collate = name;
    return Status::ok();
  }
  if (sw == "POINT" || sw == "SEPARATOR") {
    if (text.size() != 1) return expr::invalidArgument();
    (sw == "POINT" ? env.point : env.separator) = text[0];
    return Status::ok();
  }
  if (sw == "DEFAULT") {
    env.defaultDirectory = text;
    return Status::ok();
  }
  if (sw == "PATH") {
    env.path = text;
    return Status::ok();
  }
  if (sw == "MESSAGE") {
    env.messageLine = text;
    return Status::ok();
  }
  if (sw == "NULLDISPLAY") {
    env.nullText = text.empty() ? std::string(".NULL.") : text;
    return Status::ok();
  }
  if (sw == "PRINTER") {
    env.printer = text;
    return Status::ok();
  }
  if (sw == "DEVICE") {
    std::string d = upperAscii(text);
    if (keywordIs(d, "SCREEN")) env.device = "screen";
    else if (keywordIs(d, "PRINTER")) env.device = "printer";
    else return unrecognizedPhrase();
    return Status::ok();
  }
  return notSupported();
}

Status Runner::indexOn(const Statement& st) {
  auto t = tableOf(st);
  if (!t) return t.status();
  cdx::IndexOnOptions options;
  auto tag = nameOf(st.names[0]);
  if (!tag) return tag.status();
  options.tag = upperAscii(*tag);
  auto expand = [&](const Expr& e, std::string& out) -> Status {
    if (!e.macro) {
      out = e.text;
      return Status::ok();
    }
    auto x = expandMacros(e.text);
    if (!x) return x.status();
    out = *x;
    return Status::ok();
  };
  if (auto s = expand(st.exprs[0], options.key); !s) return s;
  if (!st.exprs[1].empty())
    if (auto s = expand(st.exprs[1], options.forExpr); !s) return s;
  options.descending = (st.flags & kDescending) != 0;
  options.unique = (st.flags & kUnique) != 0;
  options.candidate = (st.flags & kCandidate) != 0;
  options.collation = Environment::current().collate;
  if (auto s = cdx::indexOn(**t, options); !s) return s;
  // The new tag controls the order, and the pointer goes to its first record.
  return (*t)->goTop();
}

Status Runner::onError(const Statement& st) {
  const std::string& text = st.names[0].text;
  if (trim(text).empty()) {
    // Program and text are cleared together, as fail reads the text to learn whether a running
    // handler switched itself off.
    m_onError.reset();
    m_onErrorText.clear();
    return Status::ok();
  }
  auto p = compileStatement(text, 0);
  // The old handler is replaced only after the new text has compiled, so a mistake in it leaves
  // the old one in force.
  if (!p->errors.empty()) return langError(p->errors.front().number, p->errors.front().message);
  m_onError = std::move(p);
  m_onErrorText = text;
  return Status::ok();
}

Result<Value> Runner::call(const std::string& name, std::vector<Value> args,
                           const std::vector<std::string>& refs) {
  return callIn(name, {}, std::move(args), refs);
}

Result<Value> Runner::callIn(const std::string& name, const std::string& inFile, std::vector<Value> args,
                             const std::vector<std::string>& refs, const std::string& spelled) {
  if (m_root == nullptr) return expr::unknownFunction(name);
  auto callee = findCallee(name, inFile, spelled);
  if (!callee) return callee.status();
  if (m_depth >= kMaxDepth) {
    m_tooDeep = true;
    return doTooDeep();
  }
  ++m_depth;
  m_variables.pushLevel();
  m_programNames.push_back(name);
  m_programPaths.push_back(callee->program->sourcePath);
  {
    int first = 1;
    for (auto& [n, proc] : callee->program->procedures)
      if (proc.start == callee->start) first = proc.line;
    m_procedureLines.push_back(first);
  }
  Frame frame;
  frame.loops.resize(static_cast<std::size_t>(callee->program->loopSlots));
  frame.args = std::move(args);
  frame.called = true;
  // Arrays passed by reference go whole: the parameter is a copy of the
  // array, copied back when the call returns.
  for (std::size_t i = 0; i < refs.size() && i < frame.args.size(); ++i) {
    if (refs[i].empty()) continue;
    const expr::Variable* v = m_variables.find(refs[i]);
    if (v == nullptr || !v->isArray) continue;
    frame.arrays.resize(frame.args.size());
    frame.arrays[i] = ArrayArgument{v->rows, v->cols, v->elements};
  }
  const int line = m_line;
  const int argCount = m_argCount;
  m_argCount = static_cast<int>(frame.args.size());
  m_lastCallArgs = m_argCount;
  const CompiledProgram* was = m_current;
  m_current = callee->program;
  execute(*callee->program, callee->start, frame);
  m_current = was;
  m_argCount = argCount;
  m_programNames.pop_back();
  m_programPaths.pop_back();
  m_procedureLines.pop_back();
  m_line = line;
  // Arguments passed by reference take the parameter's last value.
  std::vector<std::pair<std::string, Value>> back;
  std::vector<std::pair<std::string, ArrayArgument>> backArrays;
  for (std::size_t i = 0; i < refs.size() && i < frame.params.size(); ++i) {
    if (refs[i].empty()) continue;
    const expr::Variable* v = m_variables.find(frame.params[i]);
    if (v && !v->isArray) back.emplace_back(refs[i], v->value);
    if (v && v->isArray) backArrays.emplace_back(refs[i], ArrayArgument{v->rows, v->cols, v->elements});
  }
  m_variables.popLevel();
  --m_depth;
  bumpEpoch();  // the called level's variables are gone
  for (auto& [ref, value] : back) {
    expr::Variable* v = m_variables.find(ref);
    if (v != nullptr && v->isArray) {
      // The parameter became a plain value: so does the caller's variable.
      expr::VariableScope scope = v->scope;
      (void)m_variables.release(ref);
      if (scope == expr::VariableScope::Public) (void)m_variables.declarePublic(ref);
      else if (scope == expr::VariableScope::Local) (void)m_variables.declareLocal(ref);
    }
    (void)m_variables.assign(ref, value);
  }
  for (auto& [ref, array] : backArrays) {
    expr::Variable* v = m_variables.find(ref);
    expr::VariableScope scope = v ? v->scope : expr::VariableScope::Private;
    if (auto s = m_variables.declareArray(ref, array.rows, array.cols, scope); !s) continue;
    v = m_variables.find(ref);
    v->elements = std::move(array.elements);
  }
  if (m_tooDeep) return doTooDeep();
  if (m_stopped) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
  return frame.result;
}

Status Runner::doStatement(const Statement& st) {
  auto name = nameOf(st.names[0]);
  if (!name) return name.status();
  const std::string spelled(trim(*name));
  std::string up = upperAscii(spelled);
  if (up.size() > 4 && up.compare(up.size() - 4, 4, ".PRG") == 0) up.resize(up.size() - 4);
  std::vector<Value> args;
  std::vector<std::string> refs;
  for (std::size_t i = 0; i < st.exprs.size(); ++i) {
    const std::string& ref = st.words[i];
    if (!ref.empty()) {
      const expr::Variable* v = m_variables.find(ref);
      if (v != nullptr) {
        args.push_back(v->isArray ? v->elements.front() : v->value);
        refs.push_back(ref);
        continue;
      }
    }
    auto v = eval(st.exprs[i]);
    if (!v) return v.status();
    args.push_back(std::move(v.value()));
    refs.emplace_back();
  }
  std::string inFile;
  if (!st.in.empty()) {
    auto f = nameOf(st.in);
    if (!f) return f.status();
    inFile = *f;
  }
  return callIn(up, inFile, std::move(args), refs, spelled).status();
}

Status Runner::parameters(const Statement& st, Frame& frame) {
  if (frame.args.size() > st.names.size()) return expr::tooManyArguments();
  bumpEpoch();
  for (std::size_t i = 0; i < st.names.size(); ++i) {
    const std::string& n = st.names[i].text;
    Status s = (st.flags & kLocal) ? m_variables.declareLocal(n) : m_variables.declarePrivate(n);
    if (!s) return s;
    if (i < frame.arrays.size() && frame.arrays[i]) {
      const ArrayArgument& a = *frame.arrays[i];
      auto scope = (st.flags & kLocal) ? expr::VariableScope::Local : expr::VariableScope::Private;
      if (auto d = m_variables.declareArray(n, a.rows, a.cols, scope); !d) return d;
      m_variables.find(n)->elements = a.elements;
    } else if (i < frame.args.size()) {
      if (auto a = m_variables.assign(n, frame.args[i]); !a) return a;
    }
    frame.params.push_back(n);
  }
  return Status::ok();
}

Status Runner::macroStatement(const Statement& st, Frame& frame) {
  auto text = expandMacros(st.exprs[0].text);
  if (!text) return text.status();
  // What a macro gives is a statement of its own, not another macro of a
  // whole statement (which could expand to itself without end).
  std::string_view made = trim(*text);
  if (made.empty()) return Status::ok();
  if (made.front() == '&') return expr::syntaxError();
  auto it = m_macroStatements.find(*text);
  if (it == m_macroStatements.end()) {
    if (m_macroStatements.size() >= kMacroCache) m_macroStatements.clear();
    it = m_macroStatements.emplace(*text, compileStatement(*text, 0)).first;
  }
  const CompiledProgram& p = *it->second;
  if (!p.errors.empty()) return langError(p.errors.front().number, p.errors.front().message);
  // A statement made at run time cannot RETURN for the frame it runs in.
  Frame inner;
  inner.args = frame.args;
  inner.arrays = frame.arrays;
  execute(p, 0, inner);
  return Status::ok();
}

Result<bool> Runner::scanNext(const Statement& head, LoopState& loop, bool first) {
  if (first) {
    auto area = areaOf(head);
    if (!area) return area.status();
    loop.area = *area;
  } else {
    (void)m_areas.selectArea(loop.area);
  }
  table::Table* t = m_areas.table(loop.area);
  if (t == nullptr) return noTable();
  ScopeParts parts;
  if (auto s = scopeOf(head.scope, parts, true); !s) return s;
  if (first) {
    loop.counted = parts.scope.kind == table::Scope::Kind::Next;
    loop.remaining = parts.scope.count;
    if (parts.scope.kind == table::Scope::Kind::All) {
      if (auto s = t->goTop(); !s) return s;
    } else if (parts.scope.kind == table::Scope::Kind::Record) {
      if (auto s = t->goTo(static_cast<table::RecordNumber>(parts.scope.count)); !s) return s;
      loop.counted = true;
      loop.remaining = 1;
    }
  } else {
    if (t->eof()) return false;
    // SET SKIP: the parent again with the child's next row, while it has one.
    if (!nextChildRow(loop.area))
      if (auto s = t->skip(1); !s) return s;
  }
  while (!t->eof()) {
    if ((++m_pollCount & 4095) == 0 && pollNow()) return false;
    if (loop.counted) {
      if (loop.remaining == 0) return false;
      --loop.remaining;
    }
    if (parts.scope.whileCondition) {
      auto w = parts.scope.whileCondition->evaluateCondition(m_context);
      if (!w) return w.status();
      if (!*w) return false;
    }
    if (parts.scope.forCondition) {
      auto f = parts.scope.forCondition->evaluateCondition(m_context);
      if (!f) return f.status();
      if (*f) return true;
    } else {
      return true;
    }
    if (!nextChildRow(loop.area))
      if (auto s = t->skip(1); !s) return s;
  }
  return false;
}

}  // namespace tabula::lang
