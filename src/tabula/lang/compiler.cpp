// The compiler: statements of source text to a flat list of Statements.
#include <fmt/format.h>

#include <functional>
#include <optional>
#include <set>

#include "tabula/expr/errors.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/program.h"
#include "tabula/lang/source.h"

namespace tabula::lang {

namespace {

using Keywords = std::vector<std::string_view>;

// The verbs: full name, and what they compile to.
enum class Verb {
  None, Store, Public, Private, Local, Dimension, Release, If, Else, EndIf, Do, Case, Otherwise,
  EndCase, EndDo, For, EndFor, Next, Exit, Loop, Use, Select, Close, Go, Skip, Locate, Continue,
  Seek, Set, Append, Replace, Delete, Recall, Pack, Zap, Index, Reindex, Count, Sum, Scan, EndScan,
  List, Display, On, Procedure, Function, EndProc, EndFunc, Parameters, LParameters, Return,
  Unsupported,
};

struct VerbName {
  const char* name;
  Verb verb;
};

// In the order abbreviations are tried (LOCA is LOCATE, ENDF is ENDFOR).
const VerbName kVerbs[] = {
    {"STORE", Verb::Store}, {"PUBLIC", Verb::Public}, {"PRIVATE", Verb::Private},
    {"LOCATE", Verb::Locate}, {"LOCAL", Verb::Local}, {"DIMENSION", Verb::Dimension},
    {"DECLARE", Verb::Dimension}, {"RELEASE", Verb::Release}, {"IF", Verb::If},
    {"ELSE", Verb::Else}, {"ENDIF", Verb::EndIf}, {"DO", Verb::Do}, {"CASE", Verb::Case},
    {"OTHERWISE", Verb::Otherwise}, {"ENDCASE", Verb::EndCase}, {"ENDDO", Verb::EndDo},
    {"FOR", Verb::For}, {"ENDFOR", Verb::EndFor}, {"NEXT", Verb::Next}, {"EXIT", Verb::Exit},
    {"LOOP", Verb::Loop}, {"USE", Verb::Use}, {"SELECT", Verb::Select}, {"CLOSE", Verb::Close},
    {"GOTO", Verb::Go}, {"GO", Verb::Go}, {"SKIP", Verb::Skip}, {"CONTINUE", Verb::Continue},
    {"SEEK", Verb::Seek}, {"SET", Verb::Set}, {"APPEND", Verb::Append},
    {"REPLACE", Verb::Replace}, {"DELETE", Verb::Delete}, {"RECALL", Verb::Recall},
    {"PACK", Verb::Pack}, {"ZAP", Verb::Zap}, {"INDEX", Verb::Index}, {"REINDEX", Verb::Reindex},
    {"COUNT", Verb::Count}, {"SUM", Verb::Sum}, {"SCAN", Verb::Scan}, {"ENDSCAN", Verb::EndScan},
    {"LIST", Verb::List}, {"DISPLAY", Verb::Display}, {"ON", Verb::On},
    {"PROCEDURE", Verb::Procedure}, {"FUNCTION", Verb::Function}, {"ENDPROC", Verb::EndProc},
    {"ENDFUNC", Verb::EndFunc}, {"PARAMETERS", Verb::Parameters},
    {"LPARAMETERS", Verb::LParameters}, {"RETURN", Verb::Return},
    // Commands of the language this runner does not carry out.
    {"BROWSE", Verb::Unsupported}, {"EDIT", Verb::Unsupported}, {"CHANGE", Verb::Unsupported},
    {"COPY", Verb::Unsupported}, {"SORT", Verb::Unsupported}, {"TOTAL", Verb::Unsupported},
    {"JOIN", Verb::Unsupported}, {"UPDATE", Verb::Unsupported}, {"CREATE", Verb::Unsupported},
    {"MODIFY", Verb::Unsupported}, {"INSERT", Verb::Unsupported},
    {"CALCULATE", Verb::Unsupported}, {"AVERAGE", Verb::Unsupported}, {"WAIT", Verb::Unsupported},
    {"ACCEPT", Verb::Unsupported}, {"INPUT", Verb::Unsupported}, {"READ", Verb::Unsupported},
    {"CLEAR", Verb::Unsupported}, {"RUN", Verb::Unsupported}, {"QUIT", Verb::Unsupported},
    {"CANCEL", Verb::Unsupported}, {"SUSPEND", Verb::Unsupported}, {"RESUME", Verb::Unsupported},
    {"RETRY", Verb::Unsupported}, {"DEFINE", Verb::Unsupported},
    {"ACTIVATE", Verb::Unsupported}, {"DEACTIVATE", Verb::Unsupported},
    {"HIDE", Verb::Unsupported}, {"SHOW", Verb::Unsupported}, {"MENU", Verb::Unsupported},
    {"POPUP", Verb::Unsupported}, {"PUSH", Verb::Unsupported}, {"POP", Verb::Unsupported},
    {"REPORT", Verb::Unsupported}, {"LABEL", Verb::Unsupported}, {"FLUSH", Verb::Unsupported},
    {"UNLOCK", Verb::Unsupported}, {"BEGIN", Verb::Unsupported}, {"END", Verb::Unsupported},
    {"ROLLBACK", Verb::Unsupported}, {"TEXT", Verb::Unsupported}, {"ENDTEXT", Verb::Unsupported},
    {"WITH", Verb::Unsupported}, {"ENDWITH", Verb::Unsupported}, {"TRY", Verb::Unsupported},
    {"CATCH", Verb::Unsupported}, {"FINALLY", Verb::Unsupported}, {"ENDTRY", Verb::Unsupported},
    {"THROW", Verb::Unsupported}, {"KEYBOARD", Verb::Unsupported}, {"RESTORE", Verb::Unsupported},
    {"SAVE", Verb::Unsupported}, {"EXPORT", Verb::Unsupported}, {"IMPORT", Verb::Unsupported},
    {"ERASE", Verb::Unsupported}, {"RENAME", Verb::Unsupported}, {"DIR", Verb::Unsupported},
    {"TYPE", Verb::Unsupported}, {"SCATTER", Verb::Unsupported}, {"GATHER", Verb::Unsupported},
    {"COMPILE", Verb::Unsupported}, {"ALTER", Verb::Unsupported}, {"EXTERNAL", Verb::Unsupported},
    {"BLANK", Verb::Unsupported}, {"CD", Verb::Unsupported}, {"MD", Verb::Unsupported},
    {"RD", Verb::Unsupported}, {"MKDIR", Verb::Unsupported}, {"RMDIR", Verb::Unsupported},
    {"CHDIR", Verb::Unsupported}, {"EJECT", Verb::Unsupported}, {"ASSERT", Verb::Unsupported},
    {"DEBUG", Verb::Unsupported}, {"DEBUGOUT", Verb::Unsupported}, {"DOEVENTS", Verb::Unsupported},
    {"NODEFAULT", Verb::Unsupported}, {"HELP", Verb::Unsupported}, {"PLAY", Verb::Unsupported},
    {"PRINTJOB", Verb::Unsupported}, {"ENDPRINTJOB", Verb::Unsupported},
    {"RECORD", Verb::Unsupported}, {"LOCK", Verb::Unsupported}, {"CALL", Verb::Unsupported},
    {"LOAD", Verb::Unsupported}, {"ZOOM", Verb::Unsupported}, {"MOVE", Verb::Unsupported},
    {"SCROLL", Verb::Unsupported}, {"SQL", Verb::Unsupported},
    {"ENDDEFINE", Verb::Unsupported}, {"ADD", Verb::Unsupported}, {"REMOVE", Verb::Unsupported},
    {"SLEEP", Verb::Unsupported},
};

Verb findVerb(std::string_view word) {
  std::string up = upperAscii(word);
  for (const VerbName& v : kVerbs)
    if (up == v.name) return v.verb;
  for (const VerbName& v : kVerbs)
    if (keywordIs(word, v.name)) return v.verb;
  return Verb::None;
}

std::size_t wordEnd(std::string_view t, std::size_t i) {
  while (i < t.size() && isNameChar(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// The first word of `t` and the rest.
std::pair<std::string_view, std::string_view> firstWord(std::string_view t) {
  t = trim(t);
  std::size_t e = wordEnd(t, 0);
  return {t.substr(0, e), trim(t.substr(e))};
}

struct OpenStructure {
  Verb kind = Verb::If;  // If, Do (CASE), EndDo (DO WHILE), For, Scan
  int header = 0;
  int line = 0;
  bool sawElse = false;
  bool sawOtherwise = false;
  int lastCase = -1;
  std::vector<int> caseHeads;
  std::vector<int> toEnd;     // jumps to the end statement
  std::vector<int> pastEnd;   // jumps past the end statement
  std::vector<int> loops;     // LOOP statements
};

const char* structureName(Verb v) {
  switch (v) {
    case Verb::If: return "IF";
    case Verb::Do: return "DO CASE";
    case Verb::EndDo: return "DO WHILE";
    case Verb::For: return "FOR";
    default: return "SCAN";
  }
}
const char* structureEnd(Verb v) {
  switch (v) {
    case Verb::If: return "ENDIF";
    case Verb::Do: return "ENDCASE";
    case Verb::EndDo: return "ENDDO";
    case Verb::For: return "ENDFOR";
    default: return "ENDSCAN";
  }
}

class Compiler {
 public:
  explicit Compiler(CompiledProgram& p, bool fragment) : m_p(p), m_fragment(fragment) {}

  void compileAll(const std::vector<SourceLine>& lines) {
    // Procedures first, so that calls of user functions check.
    for (const SourceLine& l : lines) {
      auto [w, rest] = firstWord(l.text);
      Verb v = w.empty() ? Verb::None : findVerb(w);
      if (v == Verb::Procedure || v == Verb::Function) {
        auto [name, more] = firstWord(rest);
        if (!name.empty()) m_names.insert(upperAscii(name));
      }
    }
    for (const SourceLine& l : lines) {
      m_line = &l;
      Status s = l.tooLong ? lineTooLong() : statement(l.text);
      if (!s) error(l, s);
    }
    closeAll();
    emit(Op::Return);
    shortenJumps();
  }

 private:
  // Jumps to a statement that does nothing (ENDIF, ENDCASE, a jump) go on
  // to where it leads.
  void shortenJumps() {
    auto& sts = m_p.statements;
    const int n = static_cast<int>(sts.size());
    auto settle = [&](int target) {
      for (int guard = 0; guard < 64 && target >= 0 && target < n; ++guard) {
        const Statement& t = sts[static_cast<std::size_t>(target)];
        if (t.op == Op::Nop) ++target;
        else if (t.op == Op::Jump && t.jump >= 0) target = t.jump;
        else break;
      }
      return target;
    };
    for (Statement& st : sts) {
      switch (st.op) {
        case Op::Jump: case Op::If: case Op::Case: case Op::While: case Op::For: case Op::Scan:
        case Op::Exit:
          if (st.jump >= 0) st.jump = settle(st.jump);
          break;
        default: break;
      }
      if (st.leave >= 0) st.leave = settle(st.leave);
    }
  }

  void error(const SourceLine& l, const Status& s) {
    m_p.errors.push_back({l.line, s.number(), s.message(), l.source});
  }
  void errorAt(int line, const std::string& source, Status s) {
    m_p.errors.push_back({line, s.number(), s.message(), source});
  }

  void openStructure(Verb kind) {
    OpenStructure o;
    o.kind = kind;
    o.header = here();
    o.line = m_line->line;
    m_open.push_back(std::move(o));
  }

  Statement& emit(Op op) {
    Statement st;
    st.op = op;
    st.line = m_line ? m_line->line : 0;
    m_p.statements.push_back(std::move(st));
    return m_p.statements.back();
  }
  int here() const { return static_cast<int>(m_p.statements.size()); }

  // The expression's syntax, checked with no tables and no variables.
  Status checkExpr(std::string_view text, Expr& out) {
    out.text.assign(trim(text));
    if (out.text.empty()) return missingClause();
    out.macro = hasMacro(out.text);
    if (out.macro) return Status::ok();
    struct Names final : expr::HostFunctions {
      const std::set<std::string>* names;
      int findFunction(std::string_view n) const override {
        if (n == "ERROR" || n == "MESSAGE" || n == "LINENO") return 0;
        return names->count(std::string(n)) ? 0 : -1;
      }
      Result<Value> callFunction(int, std::vector<Value>&) override { return expr::invalidArgument(); }
    } functions;
    functions.names = &m_names;
    expr::MemoryVariables none;
    expr::EvalContext ctx{nullptr, &none, &functions};
    expr::CompileOptions options;
    options.requireNames = false;
    auto c = expr::compileExpression(out.text, ctx, options);
    if (!c) return c.status();
    return Status::ok();
  }

  Status name(std::string_view text, NameArg& out) {
    text = trim(text);
    if (text.empty()) return missingClause();
    if (text.front() == '(') {
      Expr e;
      if (auto s = checkExpr(text, e); !s) return s;
      out.text = e.text;
      out.isExpr = true;
      return Status::ok();
    }
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
      text = text.substr(1, text.size() - 2);
    else if (text.find_first_of(" \t") != std::string_view::npos)
      return unrecognizedPhrase();
    out.text.assign(text);
    out.macro = hasMacro(text);
    return Status::ok();
  }

  Status target(std::string_view text, Target& out, bool allowSubscripts = true) {
    text = trim(text);
    if (text.size() > 2 && (text[0] == 'm' || text[0] == 'M') && text[1] == '.') text.remove_prefix(2);
    std::size_t e = wordEnd(text, 0);
    if (e == 0 || !isNameStart(static_cast<unsigned char>(text[0]))) return expr::syntaxError();
    out.name = upperAscii(text.substr(0, e));
    std::string_view rest = trim(text.substr(e));
    if (rest.empty()) return Status::ok();
    char open = rest.front();
    char close = open == '(' ? ')' : open == '[' ? ']' : 0;
    if (!close || rest.back() != close || !allowSubscripts) return expr::syntaxError();
    auto subs = splitCommas(rest.substr(1, rest.size() - 2));
    if (subs.size() > 2) return expr::subscriptError();
    for (std::string_view s : subs) {
      Expr x;
      if (auto st = checkExpr(s, x); !st) return st;
      out.subscripts.push_back(std::move(x));
    }
    return Status::ok();
  }

  Status exprList(std::string_view text, std::vector<Expr>& out) {
    for (std::string_view part : splitCommas(text)) {
      Expr x;
      if (auto s = checkExpr(part, x); !s) return s;
      out.push_back(std::move(x));
    }
    return Status::ok();
  }

  // ALL, NEXT n, RECORD n, REST, FOR c, WHILE c from `c` (others left).
  Status scopeClause(const Clause& c, ScopeSpec& scope, bool& taken) {
    taken = true;
    auto kind = [&](ScopeSpec::Kind k) -> Status {
      if (scope.kind != ScopeSpec::Kind::Default) return unrecognizedPhrase();
      scope.kind = k;
      return Status::ok();
    };
    if (c.keyword == "ALL" || c.keyword == "REST") {
      if (!c.text.empty()) return unrecognizedPhrase();
      return kind(c.keyword == "ALL" ? ScopeSpec::Kind::All : ScopeSpec::Kind::Rest);
    }
    if (c.keyword == "NEXT" || c.keyword == "RECORD") {
      if (auto s = kind(c.keyword == "NEXT" ? ScopeSpec::Kind::Next : ScopeSpec::Kind::Record); !s) return s;
      return checkExpr(c.text, scope.count);
    }
    if (c.keyword == "FOR") {
      if (!scope.forCond.empty()) return unrecognizedPhrase();
      return checkExpr(c.text, scope.forCond);
    }
    if (c.keyword == "WHILE") {
      if (!scope.whileCond.empty()) return unrecognizedPhrase();
      return checkExpr(c.text, scope.whileCond);
    }
    if (c.keyword == "NOOPTIMIZE") return c.text.empty() ? Status::ok() : unrecognizedPhrase();
    taken = false;
    return Status::ok();
  }

  Status inClause(const Clause& c, Statement& st) {
    if (!st.in.empty()) return unrecognizedPhrase();
    return name(c.text, st.in);
  }

  // A command of a scope, FOR and WHILE only (and IN where `in`).
  Status scoped(Statement& st, std::string_view rest, Keywords extra, std::string_view* lead) {
    Keywords kw = {"ALL", "NEXT", "RECORD", "REST", "FOR", "WHILE", "NOOPTIMIZE"};
    kw.insert(kw.end(), extra.begin(), extra.end());
    Clauses cl = splitClauses(rest, kw);
    if (lead) *lead = cl.lead;
    else if (!cl.lead.empty()) return unrecognizedPhrase();
    for (const Clause& c : cl.clauses) {
      bool taken = false;
      if (auto s = scopeClause(c, st.scope, taken); !s) return s;
      if (taken) continue;
      if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword == "OFF") {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.flags |= kOff;
      } else if (c.keyword == "TO" || c.keyword == "FIELDS" || c.keyword == "WITH") {
        st.words.push_back(c.keyword);
        st.names.push_back(NameArg{std::string(c.text)});
      } else {
        return notSupported();
      }
    }
    return Status::ok();
  }

  Status statement(std::string_view text) {
    if (text.empty()) return Status::ok();
    // Statements before the first CASE of a DO CASE are not part of any.
    auto inCaseHead = [&] {
      return !m_open.empty() && m_open.back().kind == Verb::Do && m_open.back().lastCase < 0 &&
             !m_open.back().sawOtherwise;
    };
    if (text[0] == '?') {
      if (inCaseHead()) return nesting("Statement is not valid before the first CASE.");
      bool two = text.size() > 1 && text[1] == '?';
      Statement& st = emit(Op::Print);
      st.flags = two ? 0 : kNewLine;
      std::string_view rest = trim(text.substr(two ? 2 : 1));
      if (rest.empty()) return Status::ok();
      return exprList(rest, st.exprs);
    }
    if (text[0] == '&') {
      if (inCaseHead()) return nesting("Statement is not valid before the first CASE.");
      Statement& st = emit(Op::Macro);
      st.exprs.push_back(Expr::of(std::string(text), true));
      return Status::ok();
    }
    if (text[0] == '=') {
      Statement& st = emit(Op::Assign);
      st.exprs.emplace_back();
      return checkExpr(text.substr(1), st.exprs.back());
    }
    if (text[0] == '@' || text[0] == '!' || text[0] == '\\') return notSupported();
    if (auto s = assignment(text)) return *s;
    auto [word, rest] = firstWord(text);
    if (word.empty()) return unrecognizedVerb();
    Verb verb = findVerb(word);
    bool structural = verb == Verb::Case || verb == Verb::Otherwise || verb == Verb::EndCase;
    if (!structural && inCaseHead()) return nesting("Statement is not valid before the first CASE.");
    if (m_fragment) {
      switch (verb) {
        case Verb::If: case Verb::Else: case Verb::EndIf: case Verb::Case: case Verb::Otherwise:
        case Verb::EndCase: case Verb::EndDo: case Verb::For: case Verb::EndFor: case Verb::Next:
        case Verb::Exit: case Verb::Loop: case Verb::Scan: case Verb::EndScan: case Verb::Procedure:
        case Verb::Function: case Verb::EndProc: case Verb::EndFunc:
          return nesting("Structured statements cannot be run from here.");
        case Verb::Do: {
          auto [w2, r2] = firstWord(rest);
          if (keywordIs(w2, "WHILE") || keywordIs(w2, "CASE"))
            return nesting("Structured statements cannot be run from here.");
          break;
        }
        default: break;
      }
    }
    switch (verb) {
      case Verb::None: return unrecognizedVerb();
      case Verb::Unsupported: return notSupported();
      case Verb::Store: return store(rest);
      case Verb::Public: return declare(rest, kPublic);
      case Verb::Private: return declare(rest, kPrivate);
      case Verb::Local: return declare(rest, 0);
      case Verb::Dimension: return declare(rest, kArray);
      case Verb::Release: {
        auto [w2, r2] = firstWord(rest);
        if (keywordIs(w2, "ALL")) return notSupported();
        Statement& st = emit(Op::Release);
        if (rest.empty()) return missingClause();
        for (std::string_view n : splitCommas(rest)) {
          Target t;
          if (auto s = target(n, t, false); !s) return s;
          st.names.push_back(NameArg{t.name});
        }
        return Status::ok();
      }
      case Verb::If: {
        openStructure(Verb::If);
        Statement& st = emit(Op::If);
        st.exprs.emplace_back();
        return checkExpr(rest, st.exprs.back());
      }
      case Verb::Else: {
        if (!rest.empty()) return unrecognizedPhrase();
        if (m_open.empty() || m_open.back().kind != Verb::If || m_open.back().sawElse)
          return nesting("ELSE without IF.");
        OpenStructure& o = m_open.back();
        o.sawElse = true;
        o.toEnd.push_back(here());
        emit(Op::Jump);
        m_p.statements[o.header].jump = here();
        return Status::ok();
      }
      case Verb::EndIf: {
        if (m_open.empty() || m_open.back().kind != Verb::If) return nesting("ENDIF without IF.");
        OpenStructure o = m_open.back();
        m_open.pop_back();
        int end = here();
        emit(Op::Nop);
        if (!o.sawElse) m_p.statements[o.header].jump = end;
        m_p.statements[o.header].leave = end;
        for (int j : o.toEnd) m_p.statements[j].jump = end;
        return Status::ok();
      }
      case Verb::Do: return doStatement(rest);
      case Verb::Case: {
        if (m_open.empty() || m_open.back().kind != Verb::Do || m_open.back().sawOtherwise)
          return nesting("CASE without DO CASE.");
        OpenStructure& o = m_open.back();
        if (o.lastCase >= 0) {
          o.toEnd.push_back(here());
          emit(Op::Jump);
          m_p.statements[o.lastCase].jump = here();
        }
        o.lastCase = here();
        o.caseHeads.push_back(here());
        Statement& st = emit(Op::Case);
        st.exprs.emplace_back();
        return checkExpr(rest, st.exprs.back());
      }
      case Verb::Otherwise: {
        if (m_open.empty() || m_open.back().kind != Verb::Do || m_open.back().sawOtherwise)
          return nesting("OTHERWISE without DO CASE.");
        OpenStructure& o = m_open.back();
        if (o.lastCase >= 0) {
          o.toEnd.push_back(here());
          emit(Op::Jump);
          m_p.statements[o.lastCase].jump = here();
        }
        o.lastCase = -1;
        o.sawOtherwise = true;
        emit(Op::Nop);
        return rest.empty() ? Status::ok() : unrecognizedPhrase();
      }
      case Verb::EndCase: {
        if (m_open.empty() || m_open.back().kind != Verb::Do) return nesting("ENDCASE without DO CASE.");
        OpenStructure o = m_open.back();
        m_open.pop_back();
        int end = here();
        emit(Op::Nop);
        if (o.lastCase >= 0) m_p.statements[o.lastCase].jump = end;
        for (int j : o.toEnd) m_p.statements[j].jump = end;
        for (int c : o.caseHeads) m_p.statements[c].leave = end;
        return Status::ok();
      }
      case Verb::EndDo: return closeLoop(Verb::EndDo, "ENDDO without DO WHILE.", Op::EndWhile);
      case Verb::For: return forStatement(rest);
      case Verb::EndFor: return closeLoop(Verb::For, "ENDFOR without FOR.", Op::EndFor);
      case Verb::Next:
        if (!rest.empty()) {
          // NEXT var: the loop variable may be named.
          auto [w2, r2] = firstWord(rest);
          if (!r2.empty()) return unrecognizedPhrase();
        }
        return closeLoop(Verb::For, "NEXT without FOR.", Op::EndFor);
      case Verb::Scan: {
        openStructure(Verb::Scan);
        Statement& st = emit(Op::Scan);
        st.slot = m_p.loopSlots++;
        return scoped(st, rest, {}, nullptr);
      }
      case Verb::EndScan: return closeLoop(Verb::Scan, "ENDSCAN without SCAN.", Op::EndScan);
      case Verb::Exit:
      case Verb::Loop: {
        if (!rest.empty()) return unrecognizedPhrase();
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
          if (it->kind == Verb::EndDo || it->kind == Verb::For || it->kind == Verb::Scan) {
            if (verb == Verb::Exit) {
              it->pastEnd.push_back(here());
              emit(Op::Exit);
            } else {
              if (it->kind == Verb::EndDo) {
                emit(Op::Loop).jump = it->header;
              } else {
                it->loops.push_back(here());
                emit(Op::Loop);
              }
            }
            return Status::ok();
          }
        }
        return nesting(verb == Verb::Exit ? "EXIT is not valid outside a loop." : "LOOP is not valid outside a loop.");
      }
      case Verb::Use: return use(rest);
      case Verb::Select: {
        if (rest.empty()) return missingClause();
        Clauses cl = splitClauses(rest, {"FROM"});
        if (!cl.clauses.empty() || rest.front() == '*') return notSupported();
        Statement& st = emit(Op::Select);
        st.names.emplace_back();
        return name(rest, st.names.back());
      }
      case Verb::Close: {
        auto [w2, r2] = firstWord(rest);
        if (!(keywordIs(w2, "TABLES") || keywordIs(w2, "ALL") || keywordIs(w2, "DATABASES") ||
              keywordIs(w2, "DATA")))
          return w2.empty() ? missingClause() : notSupported();
        if (!r2.empty() && !keywordIs(r2, "ALL")) return unrecognizedPhrase();
        emit(Op::Close);
        return Status::ok();
      }
      case Verb::Go: {
        Statement& st = emit(Op::Go);
        Clauses cl = splitClauses(rest, {"IN", "RECORD"});
        for (const Clause& c : cl.clauses) {
          if (c.keyword == "IN") {
            if (auto s = inClause(c, st); !s) return s;
          } else if (!cl.lead.empty()) {
            return unrecognizedPhrase();
          } else {
            st.exprs.emplace_back();
            if (auto s = checkExpr(c.text, st.exprs.back()); !s) return s;
          }
        }
        if (!st.exprs.empty()) return Status::ok();
        auto [w2, r2] = firstWord(cl.lead);
        if (!w2.empty() && r2.empty() && keywordIs(w2, "TOP")) st.flags |= kTop;
        else if (!w2.empty() && r2.empty() && keywordIs(w2, "BOTTOM")) st.flags |= kBottom;
        else {
          st.exprs.emplace_back();
          return checkExpr(cl.lead, st.exprs.back());
        }
        return Status::ok();
      }
      case Verb::Skip: {
        Statement& st = emit(Op::Skip);
        Clauses cl = splitClauses(rest, {"IN"});
        for (const Clause& c : cl.clauses)
          if (auto s = inClause(c, st); !s) return s;
        if (!cl.lead.empty()) {
          st.exprs.emplace_back();
          return checkExpr(cl.lead, st.exprs.back());
        }
        return Status::ok();
      }
      case Verb::Locate: {
        Statement& st = emit(Op::Locate);
        return scoped(st, rest, {}, nullptr);
      }
      case Verb::Continue:
        emit(Op::Continue);
        return rest.empty() ? Status::ok() : unrecognizedPhrase();
      case Verb::Seek: {
        Statement& st = emit(Op::Seek);
        Clauses cl = splitClauses(rest, {"IN", "ORDER"});
        for (const Clause& c : cl.clauses) {
          if (c.keyword != "IN") return notSupported();
          if (auto s = inClause(c, st); !s) return s;
        }
        st.exprs.emplace_back();
        return checkExpr(cl.lead, st.exprs.back());
      }
      case Verb::Set: return set(rest);
      case Verb::Append: {
        Clauses cl = splitClauses(rest, {"BLANK", "IN", "FROM"});
        if (cl.clauses.empty() || cl.clauses[0].keyword != "BLANK" || !cl.lead.empty()) return notSupported();
        Statement& st = emit(Op::AppendBlank);
        for (std::size_t i = 1; i < cl.clauses.size(); ++i) {
          if (cl.clauses[i].keyword != "IN") return notSupported();
          if (auto s = inClause(cl.clauses[i], st); !s) return s;
        }
        return cl.clauses[0].text.empty() ? Status::ok() : unrecognizedPhrase();
      }
      case Verb::Replace: return replace(rest);
      case Verb::Delete:
      case Verb::Recall: {
        auto [w2, r2] = firstWord(rest);
        if (verb == Verb::Delete && keywordIs(w2, "TAG")) return notSupported();
        if (verb == Verb::Delete && (keywordIs(w2, "FILE") || keywordIs(w2, "FROM"))) return notSupported();
        Statement& st = emit(verb == Verb::Delete ? Op::Delete : Op::Recall);
        return scoped(st, rest, {"IN"}, nullptr);
      }
      case Verb::Pack:
      case Verb::Zap:
      case Verb::Reindex: {
        Statement& st = emit(verb == Verb::Pack ? Op::Pack : verb == Verb::Zap ? Op::Zap : Op::Reindex);
        Clauses cl = splitClauses(rest, {"IN"});
        if (!cl.lead.empty()) return unrecognizedPhrase();
        for (const Clause& c : cl.clauses)
          if (auto s = inClause(c, st); !s) return s;
        return Status::ok();
      }
      case Verb::Index: return index(rest);
      case Verb::Count: {
        Statement& st = emit(Op::Count);
        return scoped(st, rest, {"TO", "IN"}, nullptr);
      }
      case Verb::Sum: {
        Statement& st = emit(Op::Sum);
        std::string_view lead;
        if (auto s = scoped(st, rest, {"TO", "IN"}, &lead); !s) return s;
        if (!lead.empty()) return exprList(lead, st.exprs);
        return Status::ok();
      }
      case Verb::List:
      case Verb::Display: {
        auto [w2, r2] = firstWord(rest);
        if (keywordIs(w2, "STRUCTURE") || keywordIs(w2, "MEMORY") || keywordIs(w2, "STATUS") ||
            keywordIs(w2, "FILES") || keywordIs(w2, "TABLES"))
          return notSupported();
        Statement& st = emit(Op::List);
        if (verb == Verb::Display) st.flags |= kDisplay;
        std::string_view lead;
        if (auto s = scoped(st, rest, {"FIELDS", "OFF", "IN", "TO"}, &lead); !s) return s;
        for (std::size_t i = 0; i < st.words.size(); ++i) {
          if (st.words[i] == "TO") return notSupported();
          if (auto s = exprList(st.names[i].text, st.exprs); !s) return s;
        }
        st.words.clear();
        st.names.clear();
        if (!lead.empty()) return exprList(lead, st.exprs);
        return Status::ok();
      }
      case Verb::On: {
        auto [w2, r2] = firstWord(rest);
        if (!keywordIs(w2, "ERROR")) return notSupported();
        Statement& st = emit(Op::OnError);
        st.names.push_back(NameArg{std::string(r2)});
        if (!r2.empty()) {
          // The command is compiled now for its errors, and again when set.
          auto probe = compileStatement(r2, m_line->line);
          if (!probe->errors.empty())
            return langError(probe->errors.front().number, probe->errors.front().message);
        }
        return Status::ok();
      }
      case Verb::Procedure:
      case Verb::Function: {
        auto [n, more] = firstWord(rest);
        if (n.empty()) return missingClause();
        closeAll();
        emit(Op::Return);
        std::string up = upperAscii(n);
        if (!m_p.procedures.count(up)) m_p.procedures[up] = Procedure{up, here(), m_line->line};
        if (!more.empty()) {
          // FUNCTION f(a, b): the parameters in the header.
          if (more.front() != '(' || more.back() != ')') return unrecognizedPhrase();
          return parameters(more.substr(1, more.size() - 2), kLocal);
        }
        return Status::ok();
      }
      case Verb::EndProc:
      case Verb::EndFunc:
        closeAll();
        emit(Op::Return);
        return Status::ok();
      case Verb::Parameters: return parameters(rest, 0);
      case Verb::LParameters: return parameters(rest, kLocal);
      case Verb::Return: {
        Statement& st = emit(Op::Return);
        if (rest.empty()) return Status::ok();
        Clauses cl = splitClauses(rest, {"TO"});
        if (!cl.clauses.empty()) return notSupported();
        st.exprs.emplace_back();
        return checkExpr(rest, st.exprs.back());
      }
    }
    return unrecognizedVerb();
  }

  // `name = expr` and `name(i) = expr`; nullopt when the text is no assignment.
  std::optional<Status> assignment(std::string_view text) {
    std::size_t i = 0;
    if (text.size() > 2 && (text[0] == 'm' || text[0] == 'M') && text[1] == '.') i = 2;
    if (i >= text.size() || !isNameStart(static_cast<unsigned char>(text[i]))) return std::nullopt;
    i = wordEnd(text, i);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '(' || text[i] == '[')) {
      char close = text[i] == '(' ? ')' : ']';
      int depth = 0;
      for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
          std::size_t e = text.find(c, i + 1);
          if (e == std::string_view::npos) return std::nullopt;
          i = e;
          continue;
        }
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') {
          if (--depth == 0) {
            if (c != close) return std::nullopt;
            ++i;
            break;
          }
        }
      }
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    if (i >= text.size() || text[i] != '=' || (i + 1 < text.size() && text[i + 1] == '='))
      return std::nullopt;
    if (!m_open.empty() && m_open.back().kind == Verb::Do && m_open.back().lastCase < 0 &&
        !m_open.back().sawOtherwise)
      return nesting("Statement is not valid before the first CASE.");
    Statement& st = emit(Op::Assign);
    st.targets.emplace_back();
    if (auto s = target(text.substr(0, i), st.targets.back()); !s) return s;
    st.exprs.emplace_back();
    return checkExpr(text.substr(i + 1), st.exprs.back());
  }

  Status store(std::string_view rest) {
    Clauses cl = splitClauses(rest, {"TO"});
    if (cl.clauses.size() != 1 || cl.lead.empty()) return missingClause();
    Statement& st = emit(Op::Store);
    st.exprs.emplace_back();
    if (auto s = checkExpr(cl.lead, st.exprs.back()); !s) return s;
    for (std::string_view t : splitCommas(cl.clauses[0].text)) {
      st.targets.emplace_back();
      if (auto s = target(t, st.targets.back()); !s) return s;
    }
    return Status::ok();
  }

  Status declare(std::string_view rest, int kind) {
    Statement& st = emit(Op::Declare);
    st.flags = kind;
    auto [w2, r2] = firstWord(rest);
    if (kind != kArray && keywordIs(w2, "ARRAY")) {
      st.flags |= kArray;
      rest = r2;
    }
    if (rest.empty()) return missingClause();
    for (std::string_view t : splitCommas(rest)) {
      st.targets.emplace_back();
      if (auto s = target(t, st.targets.back()); !s) return s;
      if ((st.flags & kArray) && st.targets.back().subscripts.empty()) return expr::syntaxError();
    }
    return Status::ok();
  }

  Status parameters(std::string_view rest, int flags) {
    Statement& st = emit(Op::Parameters);
    st.flags = flags;
    if (trim(rest).empty()) return Status::ok();
    for (std::string_view t : splitCommas(rest)) {
      Target x;
      // LPARAMETERS a AS Integer: the type is not checked.
      Clauses cl = splitClauses(t, {"AS"});
      if (auto s = target(cl.lead, x, false); !s) return s;
      st.names.push_back(NameArg{x.name});
    }
    return Status::ok();
  }

  Status doStatement(std::string_view rest) {
    auto [w2, r2] = firstWord(rest);
    if (keywordIs(w2, "WHILE")) {
      openStructure(Verb::EndDo);
      Statement& st = emit(Op::While);
      st.exprs.emplace_back();
      return checkExpr(r2, st.exprs.back());
    }
    if (keywordIs(w2, "CASE")) {
      if (!r2.empty()) return unrecognizedPhrase();
      openStructure(Verb::Do);
      emit(Op::Nop);
      return Status::ok();
    }
    if (keywordIs(w2, "FORM")) return notSupported();
    Statement& st = emit(Op::Do);
    Clauses cl = splitClauses(rest, {"WITH", "IN"});
    if (cl.lead.empty()) return missingClause();
    st.names.emplace_back();
    if (auto s = name(cl.lead, st.names.back()); !s) return s;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "IN") return notSupported();
      for (std::string_view a : splitCommas(c.text)) {
        // A bare variable name goes by reference, (x) and @x too for @.
        bool byRef = false;
        std::string_view t = trim(a);
        if (!t.empty() && t.front() == '@') {
          byRef = true;
          t.remove_prefix(1);
        } else {
          std::size_t e = wordEnd(t, 0);
          byRef = e > 0 && e == t.size() && isNameStart(static_cast<unsigned char>(t[0]));
        }
        Target ref;
        if (byRef) {
          if (auto s = target(t, ref, false); !s) return s;
        }
        st.words.push_back(byRef ? ref.name : std::string());
        st.exprs.emplace_back();
        if (auto s = checkExpr(t, st.exprs.back()); !s) return s;
      }
    }
    return Status::ok();
  }

  Status forStatement(std::string_view rest) {
    openStructure(Verb::For);
    Statement& st = emit(Op::For);
    st.slot = m_p.loopSlots++;
    auto [w2, r2] = firstWord(rest);
    if (keywordIs(w2, "EACH")) return notSupported();
    std::size_t eq = std::string_view::npos;
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (rest[i] == '=') {
        eq = i;
        break;
      }
    if (eq == std::string_view::npos) return missingClause();
    st.targets.emplace_back();
    if (auto s = target(rest.substr(0, eq), st.targets.back(), false); !s) return s;
    Clauses cl = splitClauses(rest.substr(eq + 1), {"TO", "STEP"});
    if (cl.clauses.empty() || cl.clauses[0].keyword != "TO") return missingClause();
    st.exprs.resize(3);
    if (auto s = checkExpr(cl.lead, st.exprs[0]); !s) return s;
    if (auto s = checkExpr(cl.clauses[0].text, st.exprs[1]); !s) return s;
    if (cl.clauses.size() > 1) {
      if (cl.clauses[1].keyword != "STEP" || cl.clauses.size() > 2) return unrecognizedPhrase();
      if (auto s = checkExpr(cl.clauses[1].text, st.exprs[2]); !s) return s;
    }
    return Status::ok();
  }

  Status closeLoop(Verb kind, const char* stray, Op op) {
    if (m_open.empty() || m_open.back().kind != kind) return nesting(stray);
    OpenStructure o = m_open.back();
    m_open.pop_back();
    int end = here();
    Statement& st = emit(op);
    st.jump = o.header;
    st.slot = m_p.statements[o.header].slot;
    m_p.statements[o.header].jump = end + 1;
    m_p.statements[o.header].leave = end + 1;
    st.leave = end + 1;
    for (int j : o.pastEnd) m_p.statements[j].jump = end + 1;
    for (int j : o.loops) m_p.statements[j].jump = end;
    return Status::ok();
  }

  // Structures left open at a PROCEDURE or the end: each an error at its header.
  void closeAll() {
    while (!m_open.empty()) {
      OpenStructure o = m_open.back();
      m_open.pop_back();
      errorAt(o.line, sourceOf(o.line),
              nesting(fmt::format("{} is missing its {}.", structureName(o.kind), structureEnd(o.kind))));
      int end = here();
      m_p.statements[o.header].jump = end;
      m_p.statements[o.header].leave = end;
      for (int j : o.toEnd) m_p.statements[j].jump = end;
      for (int j : o.pastEnd) m_p.statements[j].jump = end;
      for (int j : o.loops) m_p.statements[j].jump = end;
    }
  }

 public:
  std::function<std::string(int)> sourceOf = [](int) { return std::string(); };

 private:
  Status use(std::string_view rest) {
    Statement& st = emit(Op::Use);
    Clauses cl = splitClauses(rest, {"IN", "ALIAS", "EXCLUSIVE", "SHARED", "ORDER", "NOUPDATE", "AGAIN", "TAG"});
    if (!cl.lead.empty()) {
      st.names.emplace_back();
      if (auto s = name(cl.lead, st.names.back()); !s) return s;
    }
    for (std::size_t i = 0; i < cl.clauses.size(); ++i) {
      const Clause& c = cl.clauses[i];
      if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword == "ALIAS" || c.keyword == "ORDER") {
        std::string_view text = c.text;
        if (c.keyword == "ORDER" && text.empty() && i + 1 < cl.clauses.size() && cl.clauses[i + 1].keyword == "TAG")
          text = cl.clauses[++i].text;
        NameArg n;
        if (auto s = name(text, n); !s) return s;
        st.words.push_back(c.keyword);
        st.names.push_back(std::move(n));
      } else if (c.keyword == "EXCLUSIVE" || c.keyword == "SHARED" || c.keyword == "NOUPDATE") {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.flags |= c.keyword == "EXCLUSIVE" ? kExclusive : c.keyword == "SHARED" ? kShared : kNoUpdate;
      } else {
        return notSupported();
      }
    }
    if (st.names.size() > st.words.size() + (cl.lead.empty() ? 0 : 1)) return unrecognizedPhrase();
    if (cl.lead.empty() && !st.names.empty()) return missingClause();
    return Status::ok();
  }

  Status set(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    if (w.empty()) return missingClause();
    std::string sw = upperAscii(w);
    Statement& st = emit(Op::Set);
    if (keywordIs(w, "FILTER")) {
      st.op = Op::SetFilter;
      Clauses cl = splitClauses(r, {"TO", "IN"});
      if (!cl.lead.empty()) return unrecognizedPhrase();
      for (const Clause& c : cl.clauses) {
        if (c.keyword == "IN") {
          if (auto s = inClause(c, st); !s) return s;
        } else if (!c.text.empty()) {
          st.exprs.emplace_back();
          if (auto s = checkExpr(c.text, st.exprs.back()); !s) return s;
        }
      }
      return Status::ok();
    }
    if (keywordIs(w, "ORDER")) {
      st.op = Op::SetOrder;
      Clauses cl = splitClauses(r, {"TO", "TAG", "IN", "ASCENDING", "DESCENDING", "OF"});
      if (!cl.lead.empty()) return unrecognizedPhrase();
      for (const Clause& c : cl.clauses) {
        if (c.keyword == "IN") {
          if (auto s = inClause(c, st); !s) return s;
        } else if (c.keyword == "TO" || c.keyword == "TAG") {
          if (c.text.empty()) continue;
          st.names.emplace_back();
          if (auto s = name(c.text, st.names.back()); !s) return s;
        } else if (c.keyword == "DESCENDING") {
          st.flags |= kDescending;
        } else if (c.keyword == "ASCENDING") {
          st.flags |= kTop;
        } else {
          return notSupported();
        }
      }
      if (st.names.size() > 1) return unrecognizedPhrase();
      return Status::ok();
    }
    // SET switch ON|OFF, SET switch TO value.
    static const char* const kSwitches[] = {
        "TALK", "NOTIFY", "CONSOLE", "CENTURY", "BELL", "CONFIRM", "DELETED", "ESCAPE", "EXACT",
        "ANSI", "EXCLUSIVE", "HEADINGS", "MULTILOCKS", "SAFETY", "SECONDS", "CLOCK", "NULL",
        "DATE", "DECIMALS", "HOURS", "POINT", "SEPARATOR", "DEFAULT", "PATH", "REPROCESS"};
    for (const char* k : kSwitches) {
      if (keywordIs(w, k)) {
        st.words.push_back(k);
        auto [v, more] = firstWord(r);
        std::string_view value = r;
        if (keywordIs(v, "TO")) value = more;
        st.names.push_back(NameArg{std::string(trim(value))});
        std::string up = upperAscii(trim(value));
        if (!keywordIs(v, "TO")) {
          if (std::string_view(k) == "DATE" && !value.empty()) return Status::ok();
          if (up != "ON" && up != "OFF") return unrecognizedPhrase();
        } else if (std::string_view(k) == "DECIMALS" || std::string_view(k) == "HOURS" ||
                   std::string_view(k) == "REPROCESS") {
          st.exprs.emplace_back();
          if (value.empty()) return Status::ok();
          return checkExpr(value, st.exprs.back());
        }
        return Status::ok();
      }
    }
    return notSupported();
  }

  Status replace(std::string_view rest) {
    Statement& st = emit(Op::Replace);
    Clauses cl = splitClauses(rest, {"WITH", "ALL", "NEXT", "RECORD", "REST", "FOR", "WHILE", "IN",
                                     "ADDITIVE", "NOOPTIMIZE"});
    // field WITH e [, field WITH e]...: the text before each WITH after the
    // first ends with ", field".
    std::string_view field = cl.lead;
    if (field.empty()) return missingClause();
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "WITH") {
        if (field.empty()) return unrecognizedPhrase();
        std::string_view value = c.text;
        std::string_view nextField;
        auto parts = splitCommas(value);
        if (parts.size() > 1) {
          nextField = parts.back();
          value = trim(value.substr(0, static_cast<std::size_t>(nextField.data() - value.data())));
          if (!value.empty() && value.back() == ',') value = trim(value.substr(0, value.size() - 1));
        }
        NameArg f;
        if (auto s = name(field, f); !s) return s;
        st.names.push_back(std::move(f));
        st.exprs.emplace_back();
        if (auto s = checkExpr(value, st.exprs.back()); !s) return s;
        field = nextField;
        continue;
      }
      if (!field.empty()) return missingClause();
      bool taken = false;
      if (auto s = scopeClause(c, st.scope, taken); !s) return s;
      if (taken) continue;
      if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword != "ADDITIVE") {
        return unrecognizedPhrase();
      }
    }
    if (!field.empty() || st.names.empty()) return missingClause();
    return Status::ok();
  }

  Status index(std::string_view rest) {
    Statement& st = emit(Op::IndexOn);
    Clauses cl = splitClauses(rest, {"ON", "TAG", "FOR", "DESCENDING", "ASCENDING", "UNIQUE",
                                     "CANDIDATE", "ADDITIVE", "TO", "OF", "COMPACT"});
    if (!cl.lead.empty() || cl.clauses.empty() || cl.clauses[0].keyword != "ON") return missingClause();
    st.exprs.resize(2);
    bool tag = false;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "ON") {
        if (auto s = checkExpr(c.text, st.exprs[0]); !s) return s;
      } else if (c.keyword == "TAG") {
        st.names.emplace_back();
        if (auto s = name(c.text, st.names.back()); !s) return s;
        tag = true;
      } else if (c.keyword == "FOR") {
        if (auto s = checkExpr(c.text, st.exprs[1]); !s) return s;
      } else if (c.keyword == "DESCENDING" || c.keyword == "UNIQUE" || c.keyword == "CANDIDATE" ||
                 c.keyword == "ASCENDING" || c.keyword == "ADDITIVE" || c.keyword == "COMPACT") {
        if (!c.text.empty()) return unrecognizedPhrase();
        if (c.keyword == "DESCENDING") st.flags |= kDescending;
        if (c.keyword == "UNIQUE") st.flags |= kUnique;
        if (c.keyword == "CANDIDATE") st.flags |= kCandidate;
      } else {
        return notSupported();
      }
    }
    if (!tag) return notSupported();  // standalone index files
    return Status::ok();
  }

  CompiledProgram& m_p;
  bool m_fragment;
  const SourceLine* m_line = nullptr;
  std::vector<OpenStructure> m_open;
  std::set<std::string> m_names;  // procedures of the program
};

}  // namespace

std::unique_ptr<CompiledProgram> compileProgram(std::string_view text) {
  auto p = std::make_unique<CompiledProgram>();
  std::vector<SourceLine> lines = splitStatements(text);
  Compiler c(*p, false);
  c.sourceOf = [&lines](int line) {
    for (const SourceLine& l : lines)
      if (l.line == line) return l.source;
    return std::string();
  };
  c.compileAll(lines);
  return p;
}

std::unique_ptr<CompiledProgram> compileStatement(std::string_view text, int line) {
  auto p = std::make_unique<CompiledProgram>();
  SourceLine l;
  l.line = line;
  l.text.assign(trim(text).substr(0, kMaxStatement));
  l.tooLong = trim(text).size() > kMaxStatement;
  l.source = l.text.substr(0, 200);
  Compiler c(*p, true);
  c.compileAll({l});
  return p;
}

}  // namespace tabula::lang
