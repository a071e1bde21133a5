// The compiler: statements of source text to a flat list of Statements.
#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include "tabula/expr/errors.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/program.h"
#include "tabula/lang/source.h"

namespace tabula::lang {

namespace {

using Keywords = std::vector<std::string_view>;

// The verbs: full name, and what they compile to.
enum class Verb {
  None, Store, Public, Private, Local, Dimension, Release, If, Else, EndIf, Do, Case, Otherwise,
  EndCase, EndDo, For, EndFor, Next, Exit, Loop, Use, Select, Close, Go, Skip, Locate, Continue,
  Seek, Set, Append, Replace, Blank, Delete, Recall, Pack, Zap, Index, Reindex, Count, Sum, Scan, EndScan,
  List, Display, On, Procedure, Function, EndProc, EndFunc, Parameters, LParameters, Return,
  Copy, Erase, Rename, Cd, Create, Alter, Insert, Scatter, Gather, Average, Calculate, Text,
  EndText, Wait, Clear, Error, Cancel, Quit, Report, Modify, Build, Update,
  Unsupported,
  Retry,
  Accept,
  Input,
  Sort,
  Total,
  Join,
  Interactive,  // BROWSE, EDIT, CHANGE: the workbench's own windows
  Screen,       // the classic screen input and output: refused by name
  Unlock,
};

// One spelling of a verb. Several spellings may lead to the same verb, as GOTO and GO or DIMENSION
// and DECLARE do, so the reverse lookup from verb to name is not unique.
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
    {"LPARAMETERS", Verb::LParameters}, {"RETURN", Verb::Return}, {"ERROR", Verb::Error},
    // Commands of the language this runner does not carry out.
    {"BROWSE", Verb::Interactive}, {"EDIT", Verb::Interactive}, {"CHANGE", Verb::Interactive},
    {"COPY", Verb::Copy}, {"SORT", Verb::Sort}, {"TOTAL", Verb::Total},
    {"JOIN", Verb::Join}, {"UPDATE", Verb::Update}, {"CREATE", Verb::Create},
    {"MODIFY", Verb::Modify}, {"BUILD", Verb::Build}, {"INSERT", Verb::Insert},
    {"CALCULATE", Verb::Calculate}, {"AVERAGE", Verb::Average}, {"WAIT", Verb::Wait},
    {"ACCEPT", Verb::Accept}, {"INPUT", Verb::Input}, {"READ", Verb::Screen},
    {"CLEAR", Verb::Clear}, {"RUN", Verb::Unsupported}, {"QUIT", Verb::Quit},
    {"CANCEL", Verb::Cancel}, {"SUSPEND", Verb::Unsupported}, {"RESUME", Verb::Unsupported},
    {"RETRY", Verb::Retry}, {"DEFINE", Verb::Screen},
    {"ACTIVATE", Verb::Screen}, {"DEACTIVATE", Verb::Screen},
    {"HIDE", Verb::Screen}, {"SHOW", Verb::Screen}, {"MENU", Verb::Screen},
    {"POPUP", Verb::Screen}, {"PUSH", Verb::Screen}, {"POP", Verb::Screen},
    {"REPORT", Verb::Report}, {"LABEL", Verb::Screen}, {"FLUSH", Verb::Unsupported},
    {"UNLOCK", Verb::Unlock}, {"BEGIN", Verb::Unsupported}, {"END", Verb::Unsupported},
    {"ROLLBACK", Verb::Unsupported}, {"TEXT", Verb::Text}, {"ENDTEXT", Verb::EndText},
    {"WITH", Verb::Unsupported}, {"ENDWITH", Verb::Unsupported}, {"TRY", Verb::Unsupported},
    {"CATCH", Verb::Unsupported}, {"FINALLY", Verb::Unsupported}, {"ENDTRY", Verb::Unsupported},
    {"THROW", Verb::Unsupported}, {"KEYBOARD", Verb::Screen}, {"RESTORE", Verb::Unsupported},
    {"SAVE", Verb::Unsupported}, {"EXPORT", Verb::Unsupported}, {"IMPORT", Verb::Unsupported},
    {"ERASE", Verb::Erase}, {"RENAME", Verb::Rename}, {"DIR", Verb::Unsupported},
    {"TYPE", Verb::Unsupported}, {"SCATTER", Verb::Scatter}, {"GATHER", Verb::Gather},
    {"COMPILE", Verb::Unsupported}, {"ALTER", Verb::Alter}, {"EXTERNAL", Verb::Unsupported},
    {"BLANK", Verb::Blank}, {"CD", Verb::Cd}, {"MD", Verb::Unsupported},
    {"RD", Verb::Unsupported}, {"MKDIR", Verb::Unsupported}, {"RMDIR", Verb::Unsupported},
    {"CHDIR", Verb::Cd}, {"EJECT", Verb::Unsupported}, {"ASSERT", Verb::Unsupported},
    {"DEBUG", Verb::Unsupported}, {"DEBUGOUT", Verb::Unsupported}, {"DOEVENTS", Verb::Unsupported},
    {"NODEFAULT", Verb::Unsupported}, {"HELP", Verb::Unsupported}, {"PLAY", Verb::Unsupported},
    {"PRINTJOB", Verb::Unsupported}, {"ENDPRINTJOB", Verb::Unsupported},
    {"RECORD", Verb::Unsupported}, {"LOCK", Verb::Unsupported}, {"CALL", Verb::Unsupported},
    {"LOAD", Verb::Unsupported}, {"ZOOM", Verb::Unsupported}, {"MOVE", Verb::Unsupported},
    {"SCROLL", Verb::Unsupported}, {"SQL", Verb::Unsupported},
    {"ENDDEFINE", Verb::Unsupported}, {"ADD", Verb::Unsupported}, {"REMOVE", Verb::Unsupported},
    {"SLEEP", Verb::Unsupported},
};

// A name written in full wins wherever it stands in the table; the second pass then lets the table
// order decide between verbs that share an abbreviation. LOCA gives LOCATE because that row comes
// before LOCAL. Moving rows can therefore change what existing programs mean.
Verb findVerb(std::string_view word) {
  std::string up = upperAscii(word);
  for (const VerbName& v : kVerbs)
    if (up == v.name) return v.verb;
  for (const VerbName& v : kVerbs)
    if (keywordIs(word, v.name)) return v.verb;
  return Verb::None;
}

// Returns i itself when no name character stands there, or when i is the end of the text. Callers
// read a result of 0 from the start of a text as "no word here".
std::size_t wordEnd(std::string_view t, std::size_t i) {
  while (i < t.size() && isNameChar(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// The first word of `t` and the rest.
std::pair<std::string_view, std::string_view> firstWord(std::string_view t) {
  // Both halves are views into t, so they live as long as the caller's text. "USE customer" gives
  // "USE" and "customer"; a text that opens with a sign, such as "(x)", gives an empty word and
  // the whole text as the rest.
  t = trim(t);
  std::size_t e = wordEnd(t, 0);
  return {t.substr(0, e), trim(t.substr(e))};
}

// A control structure whose end has not been reached. It collects the indices of emitted
// statements whose targets are not known yet; the closing statement fills them in. Indices are
// used and not pointers, because the statement list moves its elements as it grows.
struct OpenStructure {
  Verb kind = Verb::If;  // If, Do (CASE), EndDo (DO WHILE), For, Scan
  int header = 0;
  int line = 0;
  bool sawElse = false;
  bool sawOtherwise = false;
  // The CASE whose jump for a false condition still lacks a target. It is -1 before the first CASE
  // and again after OTHERWISE, which is why code that looks for the stretch before the first CASE
  // must test sawOtherwise too.
  int lastCase = -1;
  // The CASE statements of the structure, kept apart from lastCase because ENDCASE gives each of
  // them the same leave target, whereas their jumps lead to different places.
  std::vector<int> caseHeads;
  std::vector<int> toEnd;     // jumps to the end statement
  std::vector<int> pastEnd;   // jumps past the end statement
  std::vector<int> loops;     // LOOP statements
};

// The default stands for SCAN: openStructure() is called with these five kinds and no others. A
// new kind of structure needs a case here and in structureEnd(), or its error message would speak
// of SCAN.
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
  // Keeps a reference to p, which must outlive the compiler. With fragment set, a single statement
  // is compiled for use outside a program text, and control structures and procedure headers are
  // refused.
  explicit Compiler(CompiledProgram& p, bool fragment) : m_p(p), m_fragment(fragment) {}

  // The order matters: names of procedures first, then the statements, then closing what was left
  // open, then a final Return, and the shortening of jumps last. The Return ends a program that
  // runs off its last statement and also gives jumps past the last loop a statement to land on.
  void compileAll(const std::vector<SourceLine>& lines) {
    // Procedures first, so that calls of user functions check.
    for (const SourceLine& l : lines) {
      auto [w, rest] = firstWord(l.text);
      Verb v = w.empty() ? Verb::None : findVerb(w);
      if (v == Verb::Procedure || v == Verb::Function) {
        auto [name, more] = firstWord(rest);
        // Names are kept in upper case, the form in which checkExpr() looks them up. A procedure
        // may thus be called as a function by statements that stand before its definition.
        if (!name.empty()) m_names.insert(upperAscii(name));
      }
    }
    for (const SourceLine& l : lines) {
      m_line = &l;
      // A statement over the length limit is reported without being parsed, because its text need
      // not be complete.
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
    // This must run after the last target has been filled in, since it follows the final targets.
    // It changes where jumps lead but removes no statement, so indices held elsewhere, such as the
    // starts of procedures, stay valid.
    auto& sts = m_p.statements;
    const int n = static_cast<int>(sts.size());
    auto settle = [&](int target) {
      // The guard ends the walk when jumps lead in a circle. Stopping early does no harm: every
      // target on the way leads to the same place, just with more steps. If 3 is a Nop and 4 a
      // Jump to 9, a target of 3 becomes 9.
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
        // The statements that end a loop, and LOOP, are not in this list and keep the targets that
        // were filled in for them.
        case Op::Exit: case Op::ForEach:
          if (st.jump >= 0) st.jump = settle(st.jump);
          break;
        default: break;
      }
      // A negative leave means the statement has none, so it must not be used as an index.
      if (st.leave >= 0) st.leave = settle(st.leave);
    }
  }

  void error(const SourceLine& l, const Status& s) {
    m_p.errors.push_back({l.line, s.number(), s.message(), l.source});
  }
  // For errors that belong to a statement other than the current one, such as the header of a
  // structure that was never closed. The caller supplies the line and its text, as m_line points
  // elsewhere by then.
  void errorAt(int line, const std::string& source, Status s) {
    m_p.errors.push_back({line, s.number(), s.message(), source});
  }

  // Call this before emitting the header: here() is taken as the header's index, so with the order
  // reversed the end statement would fill in the targets of the wrong statement.
  void openStructure(Verb kind) {
    OpenStructure o;
    o.kind = kind;
    o.header = here();
    o.line = m_line->line;
    m_open.push_back(std::move(o));
  }

  // The reference points into a vector and is good until the next emit(). Code that emits twice
  // goes through indices instead, as ELSE and closeLoop() do for the statements they complete.
  Statement& emit(Op op) {
    Statement st;
    st.op = op;
    st.line = m_line ? m_line->line : 0;
    m_p.statements.push_back(std::move(st));
    return m_p.statements.back();
  }
  // The index the next emitted statement will get. It serves as a label: stored before emit() it
  // names the statement about to be added, stored after it names the one that follows.
  int here() const { return static_cast<int>(m_p.statements.size()); }

  // The classic screen input and output (@ ... SAY/GET, READ, windows,
  // menus, KEYBOARD, ON KEY LABEL, LABEL FORM, forms): refused naming it.
  Status screenStatement(const std::string& name) {
    return langError(kErrNotSupported,
                     fmt::format("The statement {} (screen input and output) is not supported.", name),
                     ErrorCode::Unsupported);
  }

  // BROWSE, EDIT/CHANGE, APPEND, MODIFY STRUCTURE, CREATE: the workbench's
  // windows over the work area, opened by the host when the statement runs.
  Status interactive(const std::string& name, std::string_view rest) {
    Statement& st = emit(Op::Interactive);
    st.words.push_back(name);
    st.names.push_back(NameArg{std::string(trim(rest))});
    return Status::ok();
  }

  // SORT TO file ON field [/A|/D] [/C] [, ...] [ASCENDING|DESCENDING]
  // [FIELDS list] [scope] [FOR] [WHILE]: names[0] the file, names[1...] the
  // key fields with words[i-1] their options ("D", "C", "DC", "").
  Status sort(std::string_view rest) {
    Statement& st = emit(Op::Sort);
    std::string_view lead;
    if (auto s = scoped(st, rest, {"TO", "ON", "ASCENDING", "DESCENDING", "FIELDS", "IN"}, &lead); !s) return s;
    if (!trim(lead).empty()) return unrecognizedPhrase();
    std::vector<std::string> words = std::move(st.words);
    std::vector<NameArg> texts = std::move(st.names);
    st.words.clear();
    st.names.clear();
    st.names.emplace_back();
    bool to = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "TO") {
        if (auto s = fileName(texts[i].text, st.names[0]); !s) return s;
        to = true;
      } else if (words[i] == "FIELDS") {
        if (auto s = exprList(texts[i].text, st.exprs); !s) return s;
      }
    }
    if (!to || m_sortKeys.empty()) {
      m_sortKeys.clear();
      return missingClause();
    }
    for (auto& [field, options] : m_sortKeys) {
      st.names.push_back(NameArg{upperAscii(field)});
      st.words.push_back(options);
    }
    m_sortKeys.clear();
    return Status::ok();
  }

  // JOIN WITH alias TO file FOR cond [FIELDS list]: names[0] the file,
  // names[1] the alias, names[2...] the fields; scope.forCond the condition.
  Status join(std::string_view rest) {
    Statement& st = emit(Op::Join);
    Clauses cl = splitClauses(rest, {"WITH", "TO", "FOR", "FIELDS", "NOOPTIMIZE"});
    if (!trim(cl.lead).empty()) return unrecognizedPhrase();
    st.names.resize(2);
    std::vector<std::string> fields;
    bool with = false, to = false;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "WITH") {
        if (auto s = name(c.text, st.names[1]); !s) return s;
        with = true;
      } else if (c.keyword == "TO") {
        if (auto s = fileName(c.text, st.names[0]); !s) return s;
        to = true;
      } else if (c.keyword == "FOR") {
        if (auto s = checkExpr(c.text, st.scope.forCond); !s) return s;
      } else if (c.keyword == "FIELDS") {
        for (std::string_view f : splitCommas(c.text))
          if (!trim(f).empty()) fields.push_back(upperAscii(trim(f)));
      }
    }
    if (!with || !to || st.scope.forCond.empty()) return missingClause();
    for (auto& f : fields) st.names.push_back(NameArg{f});
    return Status::ok();
  }

  // TOTAL ON key TO file [FIELDS n1, n2...] [scope] [FOR] [WHILE]:
  // exprs[0] the key, names[0] the file, names[1...] the fields summed.
  Status total(std::string_view rest) {
    Statement& st = emit(Op::Total);
    std::string_view lead;
    if (auto s = scoped(st, rest, {"TO", "ON", "FIELDS", "IN"}, &lead); !s) return s;
    if (!trim(lead).empty()) return unrecognizedPhrase();
    std::vector<std::string> words = std::move(st.words);
    std::vector<NameArg> texts = std::move(st.names);
    st.words.clear();
    st.names.assign(1, NameArg{});
    bool to = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "TO") {
        if (auto s = fileName(texts[i].text, st.names[0]); !s) return s;
        to = true;
      } else if (words[i] == "ON") {
        st.exprs.emplace_back();
        if (auto s = checkExpr(texts[i].text, st.exprs.back()); !s) return s;
      } else if (words[i] == "FIELDS") {
        for (std::string_view f : splitCommas(texts[i].text))
          if (!trim(f).empty()) st.names.push_back(NameArg{upperAscii(trim(f))});
      }
    }
    if (!to || st.exprs.size() != 1) return missingClause();
    return Status::ok();
  }

  // The expression's syntax, checked with no tables and no variables.
  Status checkExpr(std::string_view text, Expr& out) {
    out.text.assign(trim(text));
    if (out.text.empty()) return missingClause();
    if (out.text.find('(') != std::string::npos && out.text.find_first_of("aA") != std::string::npos)
      out.text = quoteArrayArguments(out.text);
    out.macro = hasMacro(out.text);
    if (out.macro) return Status::ok();
    struct Names final : expr::HostFunctions {
      const std::set<std::string>* names;
      int findFunction(std::string_view n) const override {
        if (hostFunctionId(n) >= 0) return 0;
        return names->count(std::string(n)) ? 0 : -1;
      }
      Result<Value> callFunction(int, std::vector<Value>&) override { return expr::invalidArgument(); }
    } functions;
    functions.names = &m_names;
    expr::MemoryVariables none;
    expr::EvalContext ctx{nullptr, &none, &functions};
    expr::CompileOptions options;
    options.requireNames = false;
    options.deferTypeErrors = true;
    auto c = expr::compileExpression(out.text, ctx, options);
    if (!c) return c.status();
    return Status::ok();
  }

  // Takes a name in one of three forms. One that opens with a parenthesis is kept as an
  // expression, parentheses included; a quoted one loses its quotes; a bare one must be a single
  // word. So my file.dbf is refused, while "my file.dbf" is taken with its blank.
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
    // The size test keeps a lone quote character from matching itself as both the opening and the
    // closing quote, which would make the length passed to substr() wrap around.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
      text = text.substr(1, text.size() - 2);
    else if (text.find_first_of(" \t") != std::string_view::npos)
      return unrecognizedPhrase();
    out.text.assign(text);
    out.macro = hasMacro(text);
    return Status::ok();
  }

  // Parses something that can be assigned to: a name, stored in upper case without its m. prefix,
  // and up to two subscripts in round or square brackets. "m.aTot(2, 3)" gives ATOT with the
  // subscripts 2 and 3. With allowSubscripts false, text behind the name is a syntax error.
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
    // One character cannot be both the opening and the closing bracket, so after this test rest
    // has at least two characters and the subtraction below cannot wrap.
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

  // Adds to what out already holds, which lets LIST join its FIELDS clause and its plain list. An
  // empty part between commas fails through checkExpr(), and parts before the failing one stay in
  // out.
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
    // A caller has to look at the status first and at taken second. An error in a scope clause
    // returns with taken still true; false means the keyword is not one of these and is left to
    // the caller to interpret.
    taken = true;
    // ALL, REST, NEXT and RECORD exclude one another. The first one moves the kind away from
    // Default, so a second one, even the same word again, is refused.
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
    // Accepted so that programs using it compile, but it leaves no trace in the statement.
    if (c.keyword == "NOOPTIMIZE") return c.text.empty() ? Status::ok() : unrecognizedPhrase();
    taken = false;
    return Status::ok();
  }

  // Refuses a second IN, which would otherwise replace the area named by the first without notice.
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
    // The scope may come first, before the list (LIST NEXT 5 name, city;
    // DISPLAY ALL name FOR ...), as older programs write it: the text that
    // follows ALL or REST, or the count of NEXT or RECORD, is the list.
    if (lead && lead->empty())
      for (Clause& c : cl.clauses) {
        if (c.text.empty()) continue;
        if (c.keyword == "ALL" || c.keyword == "REST") {
          *lead = c.text;
          c.text = {};
        } else if (c.keyword == "NEXT" || c.keyword == "RECORD") {
          Expr whole;
          std::size_t blank = c.text.find_first_of(" \t");
          if (blank == std::string_view::npos || checkExpr(c.text, whole)) continue;
          *lead = trim(c.text.substr(blank));
          c.text = trim(c.text.substr(0, blank));
        } else {
          continue;
        }
        break;
      }
    for (const Clause& c : cl.clauses) {
      bool taken = false;
      if (auto s = scopeClause(c, st.scope, taken); !s) return s;
      if (taken) continue;
      if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword == "OFF") {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.flags |= kOff;
      } else if (c.keyword == "ON" && st.op == Op::Total) {
        st.words.push_back(c.keyword);
        st.names.push_back(NameArg{std::string(c.text)});
      } else if (c.keyword == "ON" || c.keyword == "ASCENDING" || c.keyword == "DESCENDING") {
        if (st.op != Op::Sort) return notSupported();
        if (c.keyword != "ON") {
          if (!trim(c.text).empty()) return unrecognizedPhrase();
          if (c.keyword == "DESCENDING") st.flags |= kDescending;
          continue;
        }
        // field [/A|/D] [/C], ...
        for (std::string_view key : splitCommas(c.text)) {
          std::string_view k = trim(key);
          std::size_t slash = k.find('/');
          std::string field(trim(k.substr(0, slash)));
          if (field.empty()) return missingClause();
          std::string options;
          while (slash != std::string_view::npos) {
            std::size_t next = k.find('/', slash + 1);
            std::string opt = upperAscii(trim(k.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1)));
            if (opt == "D") options += "D";
            else if (opt == "C") options += "C";
            else if (opt == "DC" || opt == "CD") options += "DC";
            else if (opt == "AC" || opt == "CA") options += "AC";
            else if (opt == "A") options += "A";
            else return unrecognizedPhrase();
            slash = next;
          }
          m_sortKeys.emplace_back(field, options);
        }
      } else if (c.keyword == "TO" || c.keyword == "FIELDS" || c.keyword == "WITH" || c.keyword == "NOCONSOLE") {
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
    if (text[0] == '@') {
      std::string up = upperAscii(text);
      auto has = [&](const char* w) {
        for (std::size_t at = up.find(w); at != std::string::npos; at = up.find(w, at + 1)) {
          std::size_t end = at + std::strlen(w);
          if ((at == 0 || !isNameChar(static_cast<unsigned char>(up[at - 1]))) &&
              (end >= up.size() || !isNameChar(static_cast<unsigned char>(up[end]))))
            return true;
        }
        return false;
      };
      return screenStatement(has("GET") ? "@ ... GET" : has("SAY") ? "@ ... SAY" : has("CLEAR") ? "@ ... CLEAR" : "@");
    }
    if (text[0] == '!' || text[0] == '\\') return notSupported();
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
      case Verb::Unsupported: {
        // SAVE SCREEN, RESTORE WINDOW...: the classic screen's own.
        auto [w2, r2] = firstWord(rest);
        const std::string v = upperAscii(word);
        const std::string what = upperAscii(w2);
        if ((v == "SAVE" || v == "REST" || v == "RESTO" || v == "RESTOR" || v == "RESTORE") &&
            (what == "SCREEN" || what == "WINDOW"))
          return screenStatement((v == "SAVE" ? "SAVE " : "RESTORE ") + what);
        return notSupported();
      }
      case Verb::Screen: {
        // The statement as programs write it: the verb and the word that
        // says what it works on (DEFINE WINDOW, LABEL FORM, MENU TO...).
        std::string verbName = upperAscii(word);
        for (const VerbName& v : kVerbs)
          if (keywordIs(word, v.name)) {
            verbName = v.name;
            break;
          }
        auto [w2, r2] = firstWord(rest);
        (void)r2;
        std::string name = verbName;
        if (!w2.empty() && verbName != "READ" && verbName != "KEYBOARD") name += " " + upperAscii(w2);
        return screenStatement(name);
      }
      case Verb::Accept:
      case Verb::Input: {
        // ACCEPT|INPUT [prompt] TO var
        Statement& st = emit(Op::Accept);
        if (verb == Verb::Input) st.flags |= kInputValue;
        Clauses cl = splitClauses(rest, {"TO"});
        if (cl.clauses.size() != 1) return missingClause();
        st.exprs.emplace_back();
        if (!trim(cl.lead).empty())
          if (auto s = checkExpr(cl.lead, st.exprs.back()); !s) return s;
        st.targets.emplace_back();
        return target(cl.clauses[0].text, st.targets.back(), false);
      }
      case Verb::Interactive: return interactive(upperAscii(word), rest);
      case Verb::Sort: return sort(rest);
      case Verb::Total: return total(rest);
      case Verb::Join: return join(rest);
      case Verb::Store: return store(rest);
      case Verb::Public: return declare(rest, kPublic);
      case Verb::Private: {
        auto [w2, r2] = firstWord(rest);
        if (keywordIs(w2, "ALL") && (r2.empty() || keywordIs(firstWord(r2).first, "LIKE") ||
                                     keywordIs(firstWord(r2).first, "EXCEPT")))
          return allLike(Op::PrivateAll, r2);
        return declare(rest, kPrivate);
      }
      case Verb::Local: return declare(rest, 0);
      case Verb::Dimension: return declare(rest, kArray);
      case Verb::Release: {
        auto [w2, r2] = firstWord(rest);
        if (keywordIs(w2, "ALL")) return allLike(Op::ReleaseAll, r2);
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
        if (!cl.clauses.empty() || rest.front() == '*') return sqlStatement("SELECT", rest);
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
        if (keywordIs(firstWord(rest).first, "MEMO")) return memoFile(false, firstWord(rest).second);
        Clauses cl = splitClauses(rest, {"BLANK", "IN", "FROM"});
        if (!cl.clauses.empty() && cl.clauses[0].keyword == "FROM" && cl.lead.empty()) return appendFrom(rest);
        if (cl.clauses.empty() || (cl.clauses[0].keyword == "IN" && cl.lead.empty()))
          return interactive("APPEND", rest);  // a new row in the browse
        if (cl.clauses.empty() || cl.clauses[0].keyword != "BLANK" || !cl.lead.empty()) return notSupported();
        Statement& st = emit(Op::AppendBlank);
        for (std::size_t i = 1; i < cl.clauses.size(); ++i) {
          if (cl.clauses[i].keyword != "IN") return notSupported();
          if (auto s = inClause(cl.clauses[i], st); !s) return s;
        }
        return cl.clauses[0].text.empty() ? Status::ok() : unrecognizedPhrase();
      }
      case Verb::Replace: return replace(rest);
      case Verb::Blank: return blank(rest);
      case Verb::Delete:
      case Verb::Recall: {
        auto [w2, r2] = firstWord(rest);
        if (verb == Verb::Delete && keywordIs(w2, "TAG")) return deleteTag(r2);
        if (verb == Verb::Delete && keywordIs(w2, "FILE")) return fileNames(Op::EraseFile, r2, 1);
        if (verb == Verb::Delete && keywordIs(w2, "FROM")) return sqlStatement("DELETE", rest);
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
      case Verb::Sum:
      case Verb::Average: {
        Statement& st = emit(verb == Verb::Sum ? Op::Sum : Op::Average);
        std::string_view lead;
        if (auto s = scoped(st, rest, {"TO", "IN"}, &lead); !s) return s;
        if (!lead.empty()) return exprList(lead, st.exprs);
        return Status::ok();
      }
      case Verb::List:
      case Verb::Display: {
        auto [w2, r2] = firstWord(rest);
        if (keywordIs(w2, "STRUCTURE") || keywordIs(w2, "MEMORY") || keywordIs(w2, "STATUS")) {
          Op op = keywordIs(w2, "STRUCTURE") ? Op::ListStructure : keywordIs(w2, "MEMORY") ? Op::ListMemory
                                                                                          : Op::DisplayStatus;
          Statement& st = emit(op);
          if (verb == Verb::Display) st.flags |= kDisplay;
          Clauses cl = splitClauses(r2, {"LIKE", "IN", "NOCONSOLE", "TO"});
          if (!cl.lead.empty()) return unrecognizedPhrase();
          for (const Clause& c : cl.clauses) {
            if (c.keyword == "LIKE" && op == Op::ListMemory) st.names.push_back(NameArg{std::string(c.text)});
            else if (c.keyword == "IN" && op == Op::ListStructure) {
              if (auto e = inClause(c, st); !e) return e;
            } else if (c.keyword == "TO" || c.keyword == "NOCONSOLE") {
              if (auto e = outputClause(c, st); !e) return e;
            } else return notSupported();
          }
          return Status::ok();
        }
        if (keywordIs(w2, "FILES") || keywordIs(w2, "TABLES")) return notSupported();
        Statement& st = emit(Op::List);
        if (verb == Verb::Display) st.flags |= kDisplay;
        std::string_view lead;
        if (auto s = scoped(st, rest, {"FIELDS", "OFF", "IN", "TO", "NOCONSOLE"}, &lead); !s) return s;
        for (std::size_t i = 0; i < st.words.size(); ++i) {
          if (st.words[i] == "TO" || st.words[i] == "NOCONSOLE") {
            if (auto e = outputClause(Clause{st.words[i], st.names[i].text}, st); !e) return e;
            continue;
          }
          if (auto s = exprList(st.names[i].text, st.exprs); !s) return s;
        }
        st.words.clear();
        st.names.clear();
        if (!lead.empty()) return exprList(lead, st.exprs);
        return Status::ok();
      }
      case Verb::Unlock: {
        // UNLOCK [RECORD n] [IN area|alias] [ALL]
        Statement& st = emit(Op::Unlock);
        Clauses cl = splitClauses(rest, {"RECORD", "IN", "ALL"});
        if (!cl.lead.empty()) return unrecognizedPhrase();
        for (const Clause& c : cl.clauses) {
          if (c.keyword == "RECORD") {
            if (c.text.empty()) return missingClause();
            if (!st.exprs.empty()) return unrecognizedPhrase();
            st.exprs.emplace_back();
            if (auto e = checkExpr(c.text, st.exprs.back()); !e) return e;
          } else if (c.keyword == "IN") {
            if (auto s = inClause(c, st); !s) return s;
          } else {
            if (!c.text.empty()) return unrecognizedPhrase();
            st.flags |= kAll;
          }
        }
        return Status::ok();
      }
      case Verb::Retry:
        emit(Op::Retry);
        return rest.empty() ? Status::ok() : unrecognizedPhrase();
      case Verb::On: {
        auto [w2, r2] = firstWord(rest);
        if (keywordIs(w2, "KEY") || keywordIs(w2, "PAD") || keywordIs(w2, "BAR") || keywordIs(w2, "SELECTION") ||
            keywordIs(w2, "PAGE") || keywordIs(w2, "EXIT") || keywordIs(w2, "READERROR")) {
          std::string name = "ON " + upperAscii(w2);
          auto [w3, r3] = firstWord(r2);
          (void)r3;
          if (keywordIs(w2, "KEY") && keywordIs(w3, "LABEL")) name += " LABEL";
          return screenStatement(name);
        }
        if (!keywordIs(w2, "ERROR") && !keywordIs(w2, "ESCAPE")) return notSupported();
        Statement& st = emit(keywordIs(w2, "ERROR") ? Op::OnError : Op::OnEscape);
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
      case Verb::Copy: return copy(rest);
      case Verb::Erase: return fileNames(Op::EraseFile, rest, 1);
      case Verb::Rename: return fileNames(Op::RenameFile, rest, 2);
      case Verb::Cd: {
        Statement& st = emit(Op::Cd);
        if (rest.empty()) return Status::ok();
        st.names.emplace_back();
        return fileName(rest, st.names.back());
      }
      case Verb::Create: return create(rest);
      case Verb::Alter: return alter(rest);
      case Verb::Insert:
        if (!splitClauses(rest, {"SELECT"}).clauses.empty()) return sqlStatement("INSERT", rest);
        return insert(rest);
      case Verb::Update:
        // UPDATE ON key FROM alias ...: the xBase statement; otherwise SQL.
        if (upperAscii(firstWord(rest).first) == "ON") return updateOn(firstWord(rest).second);
        return sqlStatement("UPDATE", rest);
      case Verb::Scatter:
      case Verb::Gather: return scatterGather(verb == Verb::Scatter, rest);
      case Verb::Calculate: return calculate(rest);
      case Verb::Text: return textBlock(rest);
      case Verb::EndText: return nesting("ENDTEXT without TEXT.");
      case Verb::Wait: return wait(rest);
      case Verb::Clear: {
        auto [w2, r2] = firstWord(rest);
        // What the screen statements set up (GETs, READ, windows, menus, the event loop).
        for (const char* what : {"GETS", "READ", "WINDOWS", "MENUS", "POPUPS", "EVENTS"})
          if (upperAscii(w2) == what) return screenStatement(std::string("CLEAR ") + what);
        if (!r2.empty()) return unrecognizedPhrase();
        if (w2.empty()) {
          emit(Op::Clear);
          return Status::ok();
        }
        if (keywordIs(w2, "MEMORY")) emit(Op::ClearMemory);
        else if (keywordIs(w2, "ALL")) emit(Op::ClearMemory).flags |= kAll;
        else if (keywordIs(w2, "TYPEAHEAD")) emit(Op::Nop);
        else return notSupported();
        return Status::ok();
      }
      case Verb::Error: {
        Statement& st = emit(Op::Error);
        st.exprs.emplace_back();
        return checkExpr(rest, st.exprs.back());
      }
      case Verb::Cancel:
      case Verb::Quit:
        emit(verb == Verb::Cancel ? Op::Cancel : Op::Quit);
        return rest.empty() ? Status::ok() : unrecognizedPhrase();
      case Verb::Report: return reportForm(rest);
      case Verb::Modify: return modify(rest);
      case Verb::Build: return buildApp(rest);
      case Verb::Return: {
        Statement& st = emit(Op::Return);
        if (rest.empty()) return Status::ok();
        Clauses cl = splitClauses(rest, {"TO"});
        if (cl.lead.empty() && cl.clauses.size() == 1 && keywordIs(trim(cl.clauses[0].text), "MASTER")) {
          st.op = Op::ReturnToMaster;
          return Status::ok();
        }
        if (!cl.clauses.empty()) return notSupported();
        st.exprs.emplace_back();
        return checkExpr(rest, st.exprs.back());
      }
    }
    return unrecognizedVerb();
  }

  // `name = expr` and `name(i) = expr`; nullopt when the text is no assignment.
  std::optional<Status> assignment(std::string_view text) {
    // Scans for a name, an optional bracketed part and a single equals sign. An empty result means
    // "try the verbs next" and must stay distinct from a Status: once the equals sign is found the
    // text is an assignment, and errors in it are final.
    std::size_t i = 0;
    if (text.size() > 2 && (text[0] == 'm' || text[0] == 'M') && text[1] == '.') i = 2;
    if (i >= text.size() || !isNameStart(static_cast<unsigned char>(text[i]))) return std::nullopt;
    i = wordEnd(text, i);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '(' || text[i] == '[')) {
      char close = text[i] == '(' ? ')' : ']';
      // Tracks nesting so that inner brackets do not end the subscripts early: in aTot(i, f(2)) =
      // 5 the depth runs 1, 2, 1, 0. Quoted text is skipped as a whole, because a bracket inside
      // it does not count. An unclosed quote means the text is not an assignment.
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
    // A double equals sign is a comparison, so x == 5 is not taken as an assignment to x.
    if (i >= text.size() || text[i] != '=' || (i + 1 < text.size() && text[i + 1] == '='))
      return std::nullopt;
    // Assignments leave statement() before its own check of this rule for verbs, so it has to be
    // tested here as well.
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
    // Exactly one TO is needed. STORE 0 TO a, b(1) gives one expression and two targets, so the
    // value is written once in the statement and is meant for each target.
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

  // kind holds the flags for the storage class: LOCAL passes 0 and DIMENSION passes kArray by
  // itself. PUBLIC ARRAY a(3) adds kArray to its class, and the word ARRAY is then dropped from
  // the list.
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
      // With kArray set, each name needs its size, so DIMENSION a is an error. Without it,
      // subscripts may be given but are not demanded.
      if ((st.flags & kArray) && st.targets.back().subscripts.empty()) return expr::syntaxError();
    }
    return Status::ok();
  }

  // Names are kept in the order written, which is how they are matched to arguments. kLocal in
  // flags marks LPARAMETERS and header parameters, and 0 plain PARAMETERS. An empty list still
  // emits the statement, as for FUNCTION f().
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
    if (upperAscii(w2) == "FORM") return screenStatement("DO FORM");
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
      if (c.keyword == "IN") {
        if (!st.in.empty()) return unrecognizedPhrase();
        if (auto s = fileName(c.text, st.in); !s) return s;
        continue;
      }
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
    // Opened before the parts are checked, so that a mistake in the header does not make the
    // matching ENDFOR an error as well.
    openStructure(Verb::For);
    Statement& st = emit(Op::For);
    st.slot = m_p.loopSlots++;
    auto [w2, r2] = firstWord(rest);
    if (keywordIs(w2, "EACH")) {
      // The statement was emitted as For and is changed here; closeLoop() looks at this op to
      // choose the matching end. The loop variable goes to targets and the array's name to names,
      // and a type after AS is dropped.
      st.op = Op::ForEach;
      Clauses cl = splitClauses(r2, {"IN"});
      if (cl.clauses.empty() || cl.clauses[0].keyword != "IN") return missingClause();
      st.targets.emplace_back();
      Clauses as = splitClauses(cl.lead, {"AS"});
      if (auto s = target(as.lead, st.targets.back(), false); !s) return s;
      Target array;
      if (auto s = target(cl.clauses[0].text, array, false); !s) return s;
      st.names.push_back(NameArg{array.name});
      return Status::ok();
    }
    // The first equals sign separates the variable from the start value. Later ones belong to
    // expressions, as in FOR i = IIF(a = b, 1, 2) TO 9.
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
    // The entries have fixed places: start, end and step. Without STEP the third stays empty,
    // which is how its absence is seen. TO must come before STEP; the other order is reported as a
    // missing clause.
    st.exprs.resize(3);
    if (auto s = checkExpr(cl.lead, st.exprs[0]); !s) return s;
    if (auto s = checkExpr(cl.clauses[0].text, st.exprs[1]); !s) return s;
    if (cl.clauses.size() > 1) {
      if (cl.clauses[1].keyword != "STEP" || cl.clauses.size() > 2) return unrecognizedPhrase();
      if (auto s = checkExpr(cl.clauses[1].text, st.exprs[2]); !s) return s;
    }
    return Status::ok();
  }

  // Closes a loop of the given kind, which must be the innermost open structure. With the header
  // at 4 and the end statement at 7, the end jumps back to 4, the header and EXIT leave to 8, and
  // a LOOP waiting in loops goes to 7. An IF left open inside the loop makes the end statement an
  // error.
  Status closeLoop(Verb kind, const char* stray, Op op) {
    if (m_open.empty() || m_open.back().kind != kind) return nesting(stray);
    OpenStructure o = m_open.back();
    m_open.pop_back();
    int end = here();
    // ENDFOR and NEXT close both kinds of FOR, and just the header tells which of the two it was.
    if (op == Op::EndFor && m_p.statements[o.header].op == Op::ForEach) op = Op::EndForEach;
    Statement& st = emit(op);
    st.jump = o.header;
    st.slot = m_p.statements[o.header].slot;
    // end + 1 does not exist yet at this moment. It is valid in the finished list because
    // compileAll() appends a Return after the last statement.
    m_p.statements[o.header].jump = end + 1;
    m_p.statements[o.header].leave = end + 1;
    st.leave = end + 1;
    for (int j : o.pastEnd) m_p.statements[j].jump = end + 1;
    // LOOP goes to the end statement and not past it or to the header, so that the loop moves on
    // to its next round before starting it.
    for (int j : o.loops) m_p.statements[j].jump = end;
    return Status::ok();
  }

  // Structures left open at a PROCEDURE or the end: each an error at its header.
  void closeAll() {
    // Works from the innermost structure outward and reports each at its own header. The targets
    // are still filled in, with the index that follows; the callers emit a Return right after, so
    // these jumps have a statement to land on.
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
  // Gives the source text for a line, used when an error is reported for an earlier statement. The
  // default gives empty text; compileProgram() replaces it before compiling starts.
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
      } else if (c.keyword == "EXCLUSIVE" || c.keyword == "SHARED" || c.keyword == "NOUPDATE" ||
                 c.keyword == "AGAIN") {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.flags |= c.keyword == "EXCLUSIVE" ? kExclusive
                    : c.keyword == "SHARED"  ? kShared
                    : c.keyword == "AGAIN"   ? kAgain
                                             : kNoUpdate;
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
    if (keywordIs(w, "PROCEDURE")) {
      st.op = Op::SetProcedure;
      Clauses cl = splitClauses(r, {"TO", "ADDITIVE"});
      if (!cl.lead.empty()) return unrecognizedPhrase();
      for (const Clause& c : cl.clauses) {
        if (c.keyword == "ADDITIVE") {
          if (!c.text.empty()) return unrecognizedPhrase();
          st.flags |= kAdditive;
          continue;
        }
        if (trim(c.text).empty()) continue;
        for (std::string_view f : splitCommas(c.text)) {
          st.names.emplace_back();
          if (auto e = fileName(f, st.names.back()); !e) return e;
        }
      }
      return Status::ok();
    }
    if (keywordIs(w, "RELATION")) {
      st.op = Op::SetRelation;
      auto [w2, r2] = firstWord(r);
      if (keywordIs(w2, "OFF")) {
        st.flags |= kOff;
        Clauses cl = splitClauses(r2, {"INTO", "IN"});
        if (!cl.lead.empty()) return unrecognizedPhrase();
        for (const Clause& c : cl.clauses) {
          if (c.keyword == "IN") {
            if (auto s = inClause(c, st); !s) return s;
            continue;
          }
          st.names.emplace_back();
          if (auto s = name(c.text, st.names.back()); !s) return s;
        }
        return st.names.size() == 1 ? Status::ok() : missingClause();
      }
      // TO e1 INTO a1 [, e2 INTO a2]... [ADDITIVE] [IN area]
      Clauses cl = splitClauses(r, {"TO", "INTO", "ADDITIVE", "IN"});
      if (!cl.lead.empty()) return unrecognizedPhrase();
      std::string_view pending;
      for (const Clause& c : cl.clauses) {
        if (c.keyword == "TO") {
          pending = trim(c.text);
        } else if (c.keyword == "INTO") {
          if (pending.empty()) return missingClause();
          st.exprs.emplace_back();
          if (auto s = checkExpr(pending, st.exprs.back()); !s) return s;
          auto parts = splitCommas(c.text);
          if (parts.empty()) return missingClause();
          std::string_view alias = trim(parts.front());
          std::string_view text = c.text;
          std::size_t after = static_cast<std::size_t>(parts.front().data() - text.data()) + parts.front().size();
          pending = parts.size() > 1 ? trim(text.substr(text.find(',', after) + 1)) : std::string_view();
          if (parts.size() > 1 && pending.empty()) return missingClause();
          st.names.emplace_back();
          if (auto s = name(alias, st.names.back()); !s) return s;
        } else if (c.keyword == "ADDITIVE") {
          if (!trim(c.text).empty()) return unrecognizedPhrase();
          st.flags |= kAdditive;
        } else {
          if (auto s = inClause(c, st); !s) return s;
        }
      }
      return pending.empty() ? Status::ok() : missingClause();
    }
    if (keywordIs(w, "COMPATIBLE")) {
      // SET COMPATIBLE ON|OFF|DB4|FOXPLUS (DB4 is ON, FOXPLUS OFF).
      const std::string v = upperAscii(trim(r));
      if (v != "ON" && v != "OFF" && v != "DB4" && v != "FOXPLUS") return unrecognizedPhrase();
      st.words.push_back("COMPATIBLE");
      st.names.push_back(NameArg{v == "DB4" ? "ON" : v == "FOXPLUS" ? "OFF" : v});
      return Status::ok();
    }
    if (keywordIs(w, "FIELDS")) {
      auto [w2, r2] = firstWord(r);
      const std::string onOff = upperAscii(w2);
      if ((onOff == "ON" || onOff == "OFF") && r2.empty()) {
        st.words.push_back("FIELDS");
        st.names.push_back(NameArg{onOff});
        return Status::ok();
      }
      if (!keywordIs(w2, "TO")) return r.empty() ? missingClause() : unrecognizedPhrase();
      // SET FIELDS TO [list | ALL [LIKE p | EXCEPT p]]
      st.op = Op::SetFields;
      auto [w3, r3] = firstWord(r2);
      if (keywordIs(w3, "ALL") && (r3.empty() || r3.front() != ',')) {
        st.flags |= kAll;
        if (r3.empty()) return Status::ok();
        auto [w4, r4] = firstWord(r3);
        if (keywordIs(w4, "LIKE")) st.flags |= kLike;
        else if (keywordIs(w4, "EXCEPT")) st.flags |= kExcept;
        else return unrecognizedPhrase();
        if (r4.empty() || r4.find_first_of(" \t,") != std::string_view::npos) return missingClause();
        st.words.push_back(upperAscii(r4));
        return Status::ok();
      }
      if (trim(r2).empty()) return Status::ok();
      for (std::string_view f : splitCommas(r2)) {
        std::string text = upperAscii(trim(f));
        if (text.empty()) return expr::syntaxError();
        st.names.push_back(NameArg{std::move(text)});
      }
      return Status::ok();
    }
    if (keywordIs(w, "SKIP")) {
      st.op = Op::SetSkip;
      Clauses cl = splitClauses(r, {"TO"});
      if (!cl.lead.empty()) return unrecognizedPhrase();
      for (const Clause& c : cl.clauses)
        for (std::string_view a : splitCommas(c.text)) {
          if (trim(a).empty()) continue;
          st.names.emplace_back();
          if (auto s = name(a, st.names.back()); !s) return s;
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
    enum Kind { Flag, Number, Text, FlagOrText, FlagOrNumbers };
    static const std::pair<const char*, Kind> kSwitches[] = {
        {"TALK", Flag}, {"NOTIFY", Flag}, {"CONSOLE", Flag}, {"CENTURY", FlagOrNumbers},
        {"BELL", Flag}, {"BLINK", Flag}, {"CONFIRM", Flag}, {"CURSOR", Flag}, {"DELETED", Flag},
        {"ESCAPE", Flag}, {"EXACT", Flag}, {"NEAR", Flag}, {"ANSI", Flag}, {"EXCLUSIVE", Flag}, {"HEADINGS", Flag},
        {"MULTILOCKS", Flag}, {"SAFETY", Flag}, {"SECONDS", Flag}, {"CLOCK", Flag}, {"NULL", Flag},
        {"RESOURCE", Flag}, {"CPDIALOG", Flag}, {"STATUS", Flag}, {"DATE", Text},
        {"DECIMALS", Number}, {"HOURS", Number}, {"REPROCESS", Number}, {"TABLEVALIDATE", Number},
        {"REFRESH", Number}, {"POINT", Text}, {"SEPARATOR", Text}, {"DEFAULT", Text}, {"PATH", Text},
        {"MESSAGE", Text}, {"NULLDISPLAY", Text}, {"DEVICE", Text}, {"PRINTER", FlagOrText},
        {"FIXED", Flag}, {"MEMOWIDTH", Number}, {"COLLATE", Text}};
    for (const auto& [k, kind] : kSwitches) {
      if (!keywordIs(w, k)) continue;
      std::string_view value = r;
      std::string name = k;
      if (name == "STATUS") {
        auto [b, more] = firstWord(r);
        if (upperAscii(b) == "BAR") {
          name = "STATUS BAR";
          value = more;
        }
      }
      st.words.push_back(name);
      auto [v, more] = firstWord(value);
      const bool to = keywordIs(v, "TO");
      if (to) value = more;
      st.names.push_back(NameArg{std::string(trim(value))});
      std::string up = upperAscii(trim(value));
      if (!to) {
        if (name == "DATE" && !value.empty()) return Status::ok();
        if (up != "ON" && up != "OFF") return kind == Flag || kind == FlagOrText || kind == FlagOrNumbers
                                                  ? unrecognizedPhrase()
                                                  : missingClause();
        return kind == Flag || kind == FlagOrText || kind == FlagOrNumbers ? Status::ok() : unrecognizedPhrase();
      }
      if (kind == Flag) return unrecognizedPhrase();
      if (name == "REPROCESS") {
        // SET REPROCESS TO n [SECONDS] | AUTOMATIC
        if (keywordIs(trim(value), "AUTOMATIC") && upperAscii(trim(value)).size() >= 4) {
          st.words.push_back("AUTOMATIC");
          return Status::ok();
        }
        Clauses cl = splitClauses(value, {"SECONDS"});
        if (cl.lead.empty()) return cl.clauses.empty() ? Status::ok() : missingClause();
        st.exprs.emplace_back();
        if (auto e = checkExpr(cl.lead, st.exprs.back()); !e) return e;
        if (cl.clauses.size() > 1 || (!cl.clauses.empty() && !cl.clauses[0].text.empty()))
          return unrecognizedPhrase();
        if (!cl.clauses.empty()) st.words.push_back("SECONDS");
        return Status::ok();
      }
      if (kind == Number || kind == FlagOrNumbers) {
        // SET CENTURY TO n ROLLOVER y; SET REFRESH TO n[, m].
        Clauses cl = splitClauses(value, {"ROLLOVER"});
        auto parts = splitCommas(cl.lead);
        if (cl.lead.empty() && value.empty()) return Status::ok();
        for (std::string_view part : parts) {
          st.exprs.emplace_back();
          if (auto e = checkExpr(part, st.exprs.back()); !e) return e;
        }
        if (parts.size() > (name == "REFRESH" ? 2u : 1u)) return unrecognizedPhrase();
        for (const Clause& c : cl.clauses) {
          if (name != "CENTURY") return unrecognizedPhrase();
          st.words.push_back("ROLLOVER");
          st.exprs.emplace_back();
          if (auto e = checkExpr(c.text, st.exprs.back()); !e) return e;
        }
      }
      return Status::ok();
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
    // REPLACE ALL f WITH e: a scope before the first field.
    if (field.empty() && !cl.clauses.empty() && !cl.clauses[0].text.empty()) {
      Clause& c = cl.clauses[0];
      if (c.keyword == "ALL" || c.keyword == "REST") {
        st.scope.kind = c.keyword == "ALL" ? ScopeSpec::Kind::All : ScopeSpec::Kind::Rest;
        field = c.text;
        cl.clauses.erase(cl.clauses.begin());
      } else if (c.keyword == "NEXT" || c.keyword == "RECORD") {
        auto [n, f] = firstWord(c.text);
        if (auto s = checkExpr(n, st.scope.count); !s) return s;
        st.scope.kind = c.keyword == "NEXT" ? ScopeSpec::Kind::Next : ScopeSpec::Kind::Record;
        field = f;
        cl.clauses.erase(cl.clauses.begin());
      }
    }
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
        st.words.emplace_back();
        st.exprs.emplace_back();
        if (auto s = checkExpr(value, st.exprs.back()); !s) return s;
        field = nextField;
        continue;
      }
      if (c.keyword == "ADDITIVE" && field.empty() && !st.words.empty()) {
        // f WITH e ADDITIVE [, f2 WITH e2]: appends to the memo f.
        st.words.back() = "ADDITIVE";
        std::string_view more = trim(c.text);
        if (!more.empty()) {
          if (more.front() != ',') return unrecognizedPhrase();
          field = trim(more.substr(1));
          if (field.empty()) return missingClause();
        }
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

  // BLANK [FIELDS f1, f2] [scope] [FOR c] [WHILE c] [IN alias]
  Status blank(std::string_view rest) {
    Statement& st = emit(Op::Blank);
    Clauses cl = splitClauses(rest, {"FIELDS", "ALL", "NEXT", "RECORD", "REST", "FOR", "WHILE", "IN", "NOOPTIMIZE"});
    if (!cl.lead.empty()) return unrecognizedPhrase();
    bool fields = false;
    for (const Clause& c : cl.clauses) {
      bool taken = false;
      if (auto s = scopeClause(c, st.scope, taken); !s) return s;
      if (taken) continue;
      if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword == "FIELDS") {
        if (fields || c.text.empty()) return fields ? unrecognizedPhrase() : missingClause();
        fields = true;
        for (std::string_view part : splitCommas(c.text)) {
          if (trim(part).empty()) return missingClause();
          NameArg f;
          if (auto s = name(trim(part), f); !s) return s;
          st.names.push_back(std::move(f));
        }
      } else {
        return unrecognizedPhrase();
      }
    }
    return Status::ok();
  }

  // exprs[0] is the key and exprs[1] the FOR condition, which stays empty when there is none.
  // ASCENDING, ADDITIVE and COMPACT are accepted and leave no mark. The key must come first,
  // directly after ON.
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

  // TO FILE f [ADDITIVE] | TO PRINTER, NOCONSOLE of a listing.
  Status outputClause(const Clause& c, Statement& st) {
    // Used by the listing commands. A file is the one destination accepted here; other words after
    // TO are refused. The name goes to st.toFile, which may be set once, and the flags say whether
    // to add to the file and whether to show the output.
    if (c.keyword == "NOCONSOLE") {
      if (!trim(c.text).empty()) return unrecognizedPhrase();
      st.flags |= kNoConsole;
      return Status::ok();
    }
    auto [w, r] = firstWord(c.text);
    if (!keywordIs(w, "FILE")) return notSupported();
    Clauses cl = splitClauses(r, {"ADDITIVE"});
    if (!cl.clauses.empty()) st.flags |= kAdditive;
    if (!st.toFile.empty()) return unrecognizedPhrase();
    return fileName(cl.lead, st.toFile);
  }

  // A file name: as written, quoted, or (expr).
  Status fileName(std::string_view text, NameArg& out) { return name(text, out); }

  // RELEASE ALL / PRIVATE ALL [LIKE p | EXCEPT p].
  Status allLike(Op op, std::string_view rest) {
    // Without LIKE or EXCEPT there is neither a flag nor a name, which means ALL without
    // exception. The pattern must be one word and is put in upper case, the form in which target()
    // stores the names of variables.
    Statement& st = emit(op);
    if (rest.empty()) return Status::ok();
    auto [w, r] = firstWord(rest);
    if (keywordIs(w, "LIKE")) st.flags |= kLike;
    else if (keywordIs(w, "EXCEPT")) st.flags |= kExcept;
    else return unrecognizedPhrase();
    if (r.empty() || r.find_first_of(" \t,") != std::string_view::npos) return missingClause();
    st.names.push_back(NameArg{upperAscii(r)});
    return Status::ok();
  }

  Status deleteTag(std::string_view rest) {
    Statement& st = emit(Op::DeleteTag);
    Clauses cl = splitClauses(rest, {"IN", "OF"});
    for (const Clause& c : cl.clauses) {
      if (c.keyword != "IN") return notSupported();
      if (auto s = inClause(c, st); !s) return s;
    }
    if (cl.lead.empty()) return missingClause();
    auto [w, r] = firstWord(cl.lead);
    // ALL stands for every tag only when it is alone. Otherwise the text is read as a list of
    // names separated by commas.
    if (keywordIs(w, "ALL") && r.empty()) {
      st.flags |= kAll;
      return Status::ok();
    }
    for (std::string_view t : splitCommas(cl.lead)) {
      st.names.emplace_back();
      if (auto s = name(t, st.names.back()); !s) return s;
    }
    return Status::ok();
  }

  // ERASE f, DELETE FILE f (count 1); RENAME a TO b (count 2).
  Status fileNames(Op op, std::string_view rest, int count) {
    Statement& st = emit(op);
    if (count == 1) {
      // RECYCLE is split off so that it does not become part of the file name; it leaves no mark
      // in the statement.
      Clauses cl = splitClauses(rest, {"RECYCLE"});
      st.names.emplace_back();
      return fileName(cl.lead, st.names.back());
    }
    Clauses cl = splitClauses(rest, {"TO"});
    if (cl.clauses.size() != 1 || cl.lead.empty()) return missingClause();
    // The order in names is fixed: the existing file first and the new name second.
    st.names.resize(2);
    if (auto s = fileName(cl.lead, st.names[0]); !s) return s;
    return fileName(cl.clauses[0].text, st.names[1]);
  }

  // The type of a COPY TO or APPEND FROM: "" (the native table) or a word.
  // DELIMITED WITH c | WITH BLANK | WITH TAB | WITH CHARACTER c: into
  // st.toFile as "Q<c>" (the quote), "BLANK", "TAB" or "S<c>" (the separator).
  static Status delimitedWith(std::string_view text, Statement& st) {
    std::string_view t = trim(text);
    auto [w, more] = firstWord(t);
    if (keywordIs(w, "BLANK") && more.empty()) {
      st.toFile.text = "BLANK";
    } else if (keywordIs(w, "TAB") && more.empty()) {
      st.toFile.text = "TAB";
    } else if (keywordIs(w, "CHARACTER")) {
      std::string_view c = trim(more);
      if (c.size() == 3 && (c[0] == '"' || c[0] == '\'') && c[2] == c[0]) c = c.substr(1, 1);
      if (c.size() != 1) return missingClause();
      st.toFile.text = "S" + std::string(c);
    } else {
      std::string_view c = t;
      if (c.size() == 3 && (c[0] == '"' || c[0] == '\'') && c[2] == c[0]) c = c.substr(1, 1);
      if (c.size() != 1) return unrecognizedPhrase();
      st.toFile.text = "Q" + std::string(c);
    }
    return Status::ok();
  }

  static bool fileType(std::string_view word, std::string& out) {
    static const char* const kTypes[] = {"XLS", "SDF", "CSV", "XML", "DBF", "XL5", "XLSX", "JSON", "JSONL"};
    for (const char* t : kTypes)
      if (upperAscii(word) == t) {
        out = t;
        return true;
      }
    return false;
  }

  Status appendFrom(std::string_view rest) {
    Statement& st = emit(Op::AppendFrom);
    Clauses cl = splitClauses(rest, {"FROM", "TYPE", "FOR", "IN", "XLS", "SDF", "CSV", "XML", "DBF",
                                     "XLSX", "JSON", "JSONL", "DELIMITED", "FIELDS", "SHEET", "WITH"});
    bool from = false;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "FROM") {
        // names[0]: the file; names[1]: the sheet of a workbook, when given.
        if (from) return unrecognizedPhrase();
        from = true;
        auto [a, more] = firstWord(c.text);
        if (keywordIs(a, "ARRAY")) {
          // APPEND FROM ARRAY a: a record per row (one of a one-dimensional array).
          if (trim(more).empty()) return missingClause();
          st.flags |= kArray;
          st.names.assign(1, NameArg{upperAscii(trim(more))});
          continue;
        }
        if (st.names.empty()) st.names.emplace_back();
        if (auto s = fileName(c.text, st.names[0]); !s) return s;
      } else if (c.keyword == "SHEET") {
        if (trim(c.text).empty()) return missingClause();
        st.names.resize(2);
        if (auto s = name(c.text, st.names[1]); !s) return s;
      } else if (c.keyword == "TYPE") {
        // TYPE CSV: the type word is a clause of its own.
        if (trim(c.text).empty()) continue;
        if (!fileType(trim(c.text), st.words.emplace_back())) return unrecognizedPhrase();
      } else if (c.keyword == "FOR") {
        if (auto s = checkExpr(c.text, st.scope.forCond); !s) return s;
      } else if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword == "FIELDS" && (st.flags & kArray)) {
        if (auto s = exprList(c.text, st.exprs); !s) return s;
      } else if (c.keyword == "WITH") {
        if (st.words.empty() || st.words.back() != "DELIMITED") return unrecognizedPhrase();
        if (auto s = delimitedWith(c.text, st); !s) return s;
      } else if (c.keyword == "FIELDS") {
        return notSupported();
      } else {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.words.push_back(c.keyword);
      }
    }
    if (!from || st.words.size() > 1) return !from ? missingClause() : unrecognizedPhrase();
    if (st.names.size() > 1 && (st.words.empty() || (st.words[0] != "XLS" && st.words[0] != "XLSX")))
      return unrecognizedPhrase();  // SHEET names a sheet of a workbook only
    return Status::ok();
  }

  // COPY MEMO m TO file [ADDITIVE] / APPEND MEMO m FROM file [OVERWRITE]:
  // names[0] the memo field, names[1] the file.
  Status memoFile(bool copy, std::string_view rest) {
    Statement& st = emit(copy ? Op::CopyMemo : Op::AppendMemo);
    Clauses cl = splitClauses(rest, {copy ? "TO" : "FROM", copy ? "ADDITIVE" : "OVERWRITE"});
    if (trim(cl.lead).empty()) return missingClause();
    st.names.push_back(NameArg{std::string(trim(cl.lead))});
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "ADDITIVE" || c.keyword == "OVERWRITE") {
        if (!trim(c.text).empty()) return unrecognizedPhrase();
        st.flags |= c.keyword == "ADDITIVE" ? kAdditive : kAll;
        continue;
      }
      st.names.emplace_back();
      if (auto s = fileName(c.text, st.names.back()); !s) return s;
    }
    return st.names.size() == 2 ? Status::ok() : missingClause();
  }

  Status copy(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    if (keywordIs(w, "MEMO")) return memoFile(true, r);
    if (keywordIs(w, "FILE")) {
      Statement& st = emit(Op::CopyFile);
      Clauses cl = splitClauses(r, {"TO"});
      if (cl.clauses.size() != 1 || cl.lead.empty()) return missingClause();
      st.names.resize(2);
      if (auto s = fileName(cl.lead, st.names[0]); !s) return s;
      return fileName(cl.clauses[0].text, st.names[1]);
    }
    const bool structure = keywordIs(w, "STRUCTURE");
    if (structure) rest = r;
    Statement& st = emit(structure ? Op::CopyStructure : Op::CopyTo);
    Keywords kw = {"TO", "TYPE", "WITH", "FIELDS", "XLS", "SDF", "CSV", "XML", "DBF", "XLSX", "JSON", "JSONL",
                   "DELIMITED", "IN"};
    if (!structure)
      kw.insert(kw.end(), {"ALL", "NEXT", "RECORD", "REST", "FOR", "WHILE", "NOOPTIMIZE", "CODEPAGE", "AS"});
    Clauses cl = splitClauses(rest, kw);
    if (!cl.lead.empty()) return cl.lead.size() && keywordIs(firstWord(cl.lead).first, "ARRAY") ? notSupported()
                                                                                           : unrecognizedPhrase();
    for (const Clause& c : cl.clauses) {
      bool taken = false;
      if (!structure)
        if (auto s = scopeClause(c, st.scope, taken); !s) return s;
      if (taken) continue;
      if (c.keyword == "TO") {
        if (!st.names.empty()) return unrecognizedPhrase();
        auto [a, more] = firstWord(c.text);
        if (keywordIs(a, "ARRAY")) {
          // COPY TO ARRAY a: a row per record, a column per field.
          if (structure || trim(more).empty()) return missingClause();
          st.flags |= kArray;
          st.names.push_back(NameArg{upperAscii(trim(more))});
          continue;
        }
        st.names.emplace_back();
        if (auto s = fileName(c.text, st.names.back()); !s) return s;
      } else if (c.keyword == "TYPE") {
        if (structure) return unrecognizedPhrase();
        if (trim(c.text).empty()) continue;
        if (!fileType(trim(c.text), st.words.emplace_back())) return unrecognizedPhrase();
      } else if (c.keyword == "WITH" && !st.words.empty() && st.words.back() == "DELIMITED") {
        if (auto s = delimitedWith(c.text, st); !s) return s;
      } else if (c.keyword == "WITH") {
        if (upperAscii(trim(c.text)) != "CDX" && upperAscii(trim(c.text)) != "PRODUCTION") return unrecognizedPhrase();
        st.flags |= kWithCdx;
      } else if (c.keyword == "FIELDS") {
        if (auto s = exprList(c.text, st.exprs); !s) return s;
      } else if (c.keyword == "IN") {
        if (auto s = inClause(c, st); !s) return s;
      } else if (c.keyword == "DELIMITED") {
        if (structure || !trim(c.text).empty()) return unrecognizedPhrase();
        st.words.push_back("DELIMITED");
      } else if (c.keyword == "CODEPAGE" || c.keyword == "AS") {
        // The code page of the new table: CODEPAGE n, or AS n.
        if (!st.codePage.empty()) return unrecognizedPhrase();
        if (auto s = checkExpr(c.text, st.codePage); !s) return s;
      } else {
        if (structure || !c.text.empty()) return unrecognizedPhrase();
        st.words.push_back(c.keyword);
      }
    }
    if (st.names.empty()) return missingClause();
    if (st.words.size() > 1) return unrecognizedPhrase();
    if (!st.codePage.empty() && !st.words.empty() && st.words[0] != "DBF") return unrecognizedPhrase();
    return Status::ok();
  }

  // name type(w[,d]) [NULL|NOT NULL], ...: the field list of CREATE TABLE.
  Status fieldDef(std::string_view text, FieldDef& f) {
    // Reads one definition from left to right: name, type, optional size, optional null rule.
    // price N(10,2) NULL gives PRICE, N, width 10, 2 decimals and nullable. Parts that are not
    // written leave the values of f as the caller set them up.
    text = trim(text);
    std::size_t e = wordEnd(text, 0);
    if (e == 0 || !isNameStart(static_cast<unsigned char>(text[0]))) return expr::syntaxError();
    f.name = upperAscii(text.substr(0, e));
    std::string_view rest = trim(text.substr(e));
    std::size_t te = wordEnd(rest, 0);
    if (te == 0) return missingClause();
    std::string type = upperAscii(rest.substr(0, te));
    // The various spellings of a type lead to one letter each, and a type must match a spelling in
    // full.
    static const std::pair<const char*, char> kTypes[] = {
        {"C", 'C'}, {"CHAR", 'C'}, {"CHARACTER", 'C'}, {"N", 'N'}, {"NUMERIC", 'N'}, {"F", 'F'},
        {"FLOAT", 'F'}, {"D", 'D'}, {"DATE", 'D'}, {"T", 'T'}, {"DATETIME", 'T'}, {"I", 'I'},
        {"INT", 'I'}, {"INTEGER", 'I'}, {"B", 'B'}, {"DOUBLE", 'B'}, {"Y", 'Y'}, {"CURRENCY", 'Y'},
        {"L", 'L'}, {"LOGICAL", 'L'}, {"M", 'M'}, {"MEMO", 'M'}, {"G", 'G'}, {"GENERAL", 'G'},
        {"W", 'W'}, {"BLOB", 'W'}, {"V", 'V'}, {"VARCHAR", 'V'}, {"Q", 'Q'}, {"VARBINARY", 'Q'}};
    bool known = false;
    for (auto& [n, letter] : kTypes)
      if (type == n) {
        f.type = letter;
        known = true;
      }
    if (!known) return langError(1997, fmt::format("Field type '{}' is invalid.", type), ErrorCode::InvalidArgument);
    rest = trim(rest.substr(te));
    if (!rest.empty() && rest.front() == '(') {
      std::size_t close = rest.find(')');
      if (close == std::string_view::npos) return expr::syntaxError();
      auto parts = splitCommas(rest.substr(1, close - 1));
      if (parts.empty() || parts.size() > 2) return expr::syntaxError();
      // Takes up to four digits and nothing else, so the value stays at or below 9999 and cannot
      // overflow. Signs and expressions are refused, since the size is needed as a plain number.
      auto num = [](std::string_view t, int& out) {
        t = trim(t);
        if (t.empty() || t.size() > 4) return false;
        out = 0;
        for (char c : t) {
          if (c < '0' || c > '9') return false;
          out = out * 10 + (c - '0');
        }
        return true;
      };
      if (!num(parts[0], f.width) || (parts.size() == 2 && !num(parts[1], f.decimals))) return expr::syntaxError();
      rest = trim(rest.substr(close + 1));
    }
    std::string up = upperAscii(rest);
    if (up == "NULL") f.nullable = true;
    else if (!up.empty() && up != "NOT NULL") return unrecognizedPhrase();
    return Status::ok();
  }

  Status create(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    const bool cursor = keywordIs(w, "CURSOR");
    if (keywordIs(w, "FORM") || keywordIs(w, "LABEL") || keywordIs(w, "MENU") || keywordIs(w, "SCREEN"))
      return screenStatement("CREATE " + upperAscii(w));
    if (!cursor && !keywordIs(w, "TABLE") && !keywordIs(w, "DBF")) {
      // CREATE [name]: the table designer for a new table.
      if (r.empty() && (w.empty() || w.find_first_of("(") == std::string_view::npos)) return interactive("CREATE", rest);
      return notSupported();
    }
    Statement& st = emit(Op::CreateTable);
    if (cursor) st.flags |= kCursor;
    std::size_t open = r.find('(');
    if (open == std::string_view::npos || r.back() != ')') return missingClause();
    Clauses head = splitClauses(r.substr(0, open), {"FREE"});
    st.names.emplace_back();
    if (auto s = fileName(head.lead, st.names.back()); !s) return s;
    for (std::string_view f : splitCommas(r.substr(open + 1, r.size() - open - 2))) {
      if (auto s = fieldDef(f, st.fields.emplace_back()); !s) return s;
    }
    if (st.fields.empty()) return missingClause();
    return Status::ok();
  }

  // words[0] holds the action and names[0] the table. ADD and ALTER put the new definition in
  // fields[0], DROP puts the column in names[1], and RENAME puts the old and new names in names[1]
  // and names[2].
  Status alter(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    if (!keywordIs(w, "TABLE")) return notSupported();
    Statement& st = emit(Op::AlterTable);
    auto [t, more] = firstWord(r);
    st.names.emplace_back();
    if (auto s = fileName(t, st.names.back()); !s) return s;
    auto [action, body] = firstWord(more);
    auto [col, afterCol] = firstWord(body);
    // COLUMN is optional; when present it is skipped, so that it is not taken for the name of the
    // column.
    if (keywordIs(col, "COLUMN")) body = afterCol;
    std::string a = upperAscii(action);
    if (a == "ADD" || a == "ALTER") {
      st.words.push_back(a);
      return fieldDef(body, st.fields.emplace_back());
    }
    if (a == "DROP") {
      st.words.push_back(a);
      st.names.emplace_back();
      return name(body, st.names.back());
    }
    if (a == "RENAME") {
      st.words.push_back(a);
      Clauses cl = splitClauses(body, {"TO"});
      if (cl.clauses.size() != 1) return missingClause();
      st.names.resize(3);
      if (auto s = name(cl.lead, st.names[1]); !s) return s;
      return name(cl.clauses[0].text, st.names[2]);
    }
    return missingClause();
  }

  // UPDATE ON key FROM alias REPLACE f WITH e [, f2 WITH e2]... [RANDOM].
  Status updateOn(std::string_view rest) {
    Statement& st = emit(Op::UpdateOn);
    Clauses cl = splitClauses(rest, {"FROM", "REPLACE", "RANDOM"});
    st.names.resize(2);
    st.words.emplace_back();
    if (auto s = name(cl.lead, st.names[0]); !s) return s;
    bool from = false, replaced = false;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "FROM") {
        if (auto s = name(c.text, st.names[1]); !s) return s;
        from = !trim(c.text).empty();
      } else if (c.keyword == "RANDOM") {
        if (!trim(c.text).empty()) return unrecognizedPhrase();
        st.words[0] = "RANDOM";
      } else {
        // f WITH e [, f2 WITH e2]...: the text before each WITH after the
        // first ends with ", f2".
        Clauses pairs = splitClauses(c.text, {"WITH"});
        std::string_view field = trim(pairs.lead);
        for (const Clause& w : pairs.clauses) {
          if (field.empty()) return missingClause();
          std::string_view value = w.text;
          std::string_view nextField;
          auto parts = splitCommas(value);
          if (parts.size() > 1) {
            nextField = trim(parts.back());
            value = trim(value.substr(0, static_cast<std::size_t>(parts.back().data() - value.data())));
            if (!value.empty() && value.back() == ',') value = trim(value.substr(0, value.size() - 1));
          }
          st.names.push_back(NameArg{upperAscii(field)});
          st.exprs.emplace_back();
          if (auto s = checkExpr(value, st.exprs.back()); !s) return s;
          field = nextField;
          replaced = true;
        }
        if (!field.empty()) return missingClause();
      }
    }
    if (!from || !replaced) return missingClause();
    return Status::ok();
  }

  // SELECT ... FROM, INSERT INTO ... SELECT, UPDATE, DELETE FROM: SQL over
  // the session's tables, carried out by the SQL engine (runner_select.cpp).
  Status sqlStatement(std::string_view verb, std::string_view rest) {
    Statement& st = emit(Op::Sql);
    st.words.emplace_back(verb);
    st.names.emplace_back();
    st.names.back().text = std::string(verb) + " " + std::string(rest);
    st.names.back().macro = hasMacro(rest);
    return Status::ok();
  }

  // names[0] is the table and the names after it are the listed columns, so column i belongs to
  // expression i - 1. Just the VALUES form is supported.
  Status insert(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    if (upperAscii(w) != "INTO") return missingClause();
    Statement& st = emit(Op::InsertInto);
    std::size_t v = std::string_view::npos;
    Clauses cl = splitClauses(r, {"VALUES", "FROM"});
    if (cl.clauses.size() != 1 || cl.clauses[0].keyword != "VALUES") return cl.clauses.empty() ? missingClause() : notSupported();
    (void)v;
    std::string_view head = trim(cl.lead);
    std::size_t open = head.find('(');
    st.names.emplace_back();
    if (auto s = name(open == std::string_view::npos ? head : trim(head.substr(0, open)), st.names.back()); !s) return s;
    if (open != std::string_view::npos) {
      if (head.back() != ')') return expr::syntaxError();
      for (std::string_view f : splitCommas(head.substr(open + 1, head.size() - open - 2))) {
        st.names.emplace_back();
        if (auto s = name(f, st.names.back()); !s) return s;
      }
    }
    std::string_view values = trim(cl.clauses[0].text);
    if (values.size() < 2 || values.front() != '(' || values.back() != ')') return expr::syntaxError();
    if (auto s = exprList(values.substr(1, values.size() - 2), st.exprs); !s) return s;
    // The counts can be compared here only if columns were listed. Without a list the number
    // depends on the table, which is not open while compiling.
    if (st.names.size() > 1 && st.names.size() - 1 != st.exprs.size())
      return langError(1230, "Too many arguments.");
    return Status::ok();
  }

  // SCATTER and GATHER mirror each other, with TO in one and FROM in the other naming the array.
  // The array's name goes to names, whereas the FIELDS list goes to exprs as plain names, so the
  // two cannot be mixed up.
  Status scatterGather(bool scatter, std::string_view rest) {
    Statement& st = emit(scatter ? Op::Scatter : Op::Gather);
    Clauses cl = splitClauses(rest, {"FIELDS", "MEMVAR", "TO", "FROM", "BLANK", "MEMO"});
    if (!cl.lead.empty()) return unrecognizedPhrase();
    // Exactly one place for the values is required: either MEMVAR or an array. The variable
    // records that one was given, and a second is refused.
    bool where = false;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "FIELDS") {
        auto [l, lr] = firstWord(c.text);
        if (keywordIs(l, "LIKE") || keywordIs(l, "EXCEPT")) return notSupported();
        for (std::string_view f : splitCommas(c.text)) {
          Target t;
          if (auto s = target(f, t, false); !s) return s;
          st.exprs.push_back(Expr::of(t.name));
        }
      } else if (c.keyword == "MEMVAR") {
        if (where || !c.text.empty()) return unrecognizedPhrase();
        where = true;
      } else if (c.keyword == (scatter ? "TO" : "FROM")) {
        if (where) return unrecognizedPhrase();
        where = true;
        Target t;
        if (auto s = target(c.text, t, false); !s) return s;
        st.names.push_back(NameArg{t.name});
      } else if (c.keyword == "MEMO" || (scatter && c.keyword == "BLANK")) {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.flags |= c.keyword == "MEMO" ? kMemo : kBlank;
      } else {
        return notSupported();
      }
    }
    return where ? Status::ok() : missingClause();
  }

  Status calculate(std::string_view rest) {
    Statement& st = emit(Op::Calculate);
    std::string_view lead;
    if (auto s = scoped(st, rest, {"TO", "IN"}, &lead); !s) return s;
    if (lead.empty()) return missingClause();
    // scoped() has used words and names for the TO clause. They are moved out because words is
    // filled below with the function names, one for each expression.
    std::vector<std::string> words = std::move(st.words);
    std::vector<NameArg> names = std::move(st.names);
    st.words.clear();
    st.names.clear();
    for (std::string_view part : splitCommas(lead)) {
      part = trim(part);
      std::size_t e = wordEnd(part, 0);
      std::string fn = upperAscii(part.substr(0, e));
      std::string_view args = trim(part.substr(e));
      if (args.size() < 2 || args.front() != '(' || args.back() != ')') return expr::syntaxError();
      args = trim(args.substr(1, args.size() - 2));
      static const char* const kFns[] = {"CNT", "SUM", "AVG", "MIN", "MAX"};
      bool known = false;
      for (const char* k : kFns) known = known || fn == k;
      if (!known) return notSupported();
      st.words.push_back(fn);
      if (fn == "CNT") {
        if (!args.empty()) return expr::tooManyArguments();
        // CNT() has no argument. The constant fills its place so that words, exprs and targets
        // stay aligned: SUM(price), CNT() TO nSum, nCnt gives the expressions price and .T. for
        // the targets NSUM and NCNT.
        st.exprs.push_back(Expr::of(".T."));
      } else {
        st.exprs.emplace_back();
        if (auto s = checkExpr(args, st.exprs.back()); !s) return s;
      }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] != "TO") continue;
      for (std::string_view t : splitCommas(names[i].text)) {
        st.targets.emplace_back();
        if (auto s = target(t, st.targets.back()); !s) return s;
      }
    }
    // Results go to the targets by position, so the counts must agree. Leaving out TO altogether
    // is allowed.
    if (!st.targets.empty() && st.targets.size() != st.exprs.size()) return missingClause();
    return Status::ok();
  }

  // The text between TEXT and ENDTEXT was already collected in the source line; it becomes
  // names[0] as it stands and is not parsed. A statement compiled on its own has no such block and
  // is refused.
  Status textBlock(std::string_view rest) {
    Statement& st = emit(Op::Text);
    if (m_line == nullptr || !m_line->hasBlock) return nesting("Structured statements cannot be run from here.");
    if (m_line->blockOpen) return nesting("TEXT is missing its ENDTEXT.");
    st.names.push_back(NameArg{m_line->block});
    Clauses cl = splitClauses(rest, {"TO", "ADDITIVE", "TEXTMERGE", "NOSHOW", "FLAGS", "PRETEXT"});
    if (!cl.lead.empty()) return unrecognizedPhrase();
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "TO") {
        st.targets.emplace_back();
        if (auto s = target(c.text, st.targets.back(), false); !s) return s;
      } else if (c.keyword == "ADDITIVE" || c.keyword == "NOSHOW" || c.keyword == "TEXTMERGE") {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.flags |= c.keyword == "ADDITIVE" ? kAdditive : c.keyword == "NOSHOW" ? kNoShow : kTextMerge;
      } else {
        return notSupported();
      }
    }
    // Text sent to a variable is not shown as well, so TO implies NOSHOW even if that word is not
    // written.
    if (!st.targets.empty()) st.flags |= kNoShow;
    return Status::ok();
  }

  // exprs[0] is the message and exprs[1] the timeout; the one not given stays empty. CLEAR and
  // NOCLEAR are accepted but leave no mark, while WINDOW and NOWAIT become flags.
  Status wait(std::string_view rest) {
    Statement& st = emit(Op::Wait);
    st.exprs.resize(2);
    Clauses cl = splitClauses(rest, {"WINDOW", "NOWAIT", "TIMEOUT", "TO", "CLEAR", "NOCLEAR", "AT"});
    if (!cl.lead.empty())
      if (auto s = checkExpr(cl.lead, st.exprs[0]); !s) return s;
    for (const Clause& c : cl.clauses) {
      if (c.keyword == "TIMEOUT") {
        if (auto s = checkExpr(c.text, st.exprs[1]); !s) return s;
      } else if (c.keyword == "TO") {
        st.targets.emplace_back();
        if (auto s = target(c.text, st.targets.back(), false); !s) return s;
      } else if (c.keyword == "AT") {
        return notSupported();
      } else {
        if (!c.text.empty()) return unrecognizedPhrase();
        if (c.keyword == "WINDOW") st.flags |= kWindow;
        if (c.keyword == "NOWAIT") st.flags |= kNoWait;
      }
    }
    return Status::ok();
  }

  // MODIFY COMMAND|FILE|REPORT [file]
  Status modify(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    const char* kind = keywordIs(w, "COMMAND") ? "COMMAND" : keywordIs(w, "FILE") ? "FILE"
                     : keywordIs(w, "REPORT")  ? "REPORT"  : nullptr;
    if (keywordIs(w, "STRUCTURE")) return interactive("MODIFY STRUCTURE", r);
    if (keywordIs(w, "FORM") || keywordIs(w, "LABEL") || keywordIs(w, "MENU") || keywordIs(w, "SCREEN") ||
        keywordIs(w, "WINDOW"))
      return screenStatement("MODIFY " + upperAscii(w));
    if (!kind) return notSupported();
    Statement& st = emit(Op::Modify);
    st.words.push_back(kind);
    st.names.emplace_back();
    if (trim(r).empty()) return Status::ok();
    return fileName(r, st.names.back());
  }

  // BUILD APP app FROM program[, program...]
  Status buildApp(std::string_view rest) {
    // The clauses are checked before anything is emitted. names[0] is the application to write,
    // and the programs follow in the order given.
    auto [w, r] = firstWord(rest);
    if (upperAscii(w) != "APP") return notSupported();
    Clauses cl = splitClauses(r, {"FROM"});
    if (cl.lead.empty() || cl.clauses.empty() || trim(cl.clauses[0].text).empty()) return missingClause();
    if (cl.clauses.size() > 1) return unrecognizedPhrase();
    Statement& st = emit(Op::BuildApp);
    st.names.emplace_back();
    if (auto s = fileName(cl.lead, st.names.back()); !s) return s;
    for (std::string_view part : splitCommas(cl.clauses[0].text)) {
      st.names.emplace_back();
      if (auto s = fileName(part, st.names.back()); !s) return s;
    }
    return Status::ok();
  }

  Status reportForm(std::string_view rest) {
    auto [w, r] = firstWord(rest);
    if (!keywordIs(w, "FORM")) return notSupported();
    // names[0] is the report form, and TO FILE or TO PDF adds its file behind it. words lists the
    // options in the order written and does not run parallel to names here, unlike in USE.
    Statement& st = emit(Op::ReportForm);
    Clauses cl = splitClauses(r, {"ALL", "NEXT", "RECORD", "REST", "FOR", "WHILE", "NOOPTIMIZE", "HEADING",
                                  "NOEJECT", "SUMMARY", "PREVIEW", "TO", "NOCONSOLE", "PLAIN", "RANGE",
                                  "NOWAIT", "OFF", "ENVIRONMENT"});
    if (cl.lead.empty()) return missingClause();
    st.names.emplace_back();
    if (auto s = fileName(cl.lead, st.names.back()); !s) return s;
    for (const Clause& c : cl.clauses) {
      bool taken = false;
      if (auto s = scopeClause(c, st.scope, taken); !s) return s;
      if (taken) continue;
      if (c.keyword == "HEADING") {
        st.exprs.emplace_back();
        if (auto s = checkExpr(c.text, st.exprs.back()); !s) return s;
        st.words.push_back("HEADING");
      } else if (c.keyword == "TO") {
        auto [dest, more] = firstWord(c.text);
        if (keywordIs(dest, "PRINTER")) {
          st.words.push_back("PRINTER");
          // After PRINTER nothing but PROMPT may follow; it is stored as a word of its own behind
          // PRINTER.
          if (!more.empty()) {
            if (!keywordIs(more, "PROMPT")) return unrecognizedPhrase();
            st.words.push_back("PROMPT");
          }
        } else if (keywordIs(dest, "FILE") || upperAscii(dest) == "PDF") {
          st.words.push_back(keywordIs(dest, "FILE") ? "FILE" : "PDF");
          NameArg f;
          if (auto s = fileName(more, f); !s) return s;
          st.names.push_back(std::move(f));
        } else {
          return unrecognizedPhrase();
        }
      } else if (c.keyword == "RANGE" || c.keyword == "ENVIRONMENT") {
        return notSupported();
      } else {
        if (!c.text.empty()) return unrecognizedPhrase();
        st.words.push_back(c.keyword);
      }
    }
    return Status::ok();
  }

  CompiledProgram& m_p;
  bool m_fragment;
  const SourceLine* m_line = nullptr;
  std::vector<OpenStructure> m_open;
  std::vector<std::pair<std::string, std::string>> m_sortKeys;  // SORT ... ON while it is read
  std::set<std::string> m_names;  // procedures of the program
};

}  // namespace

// Returns a program even when the source has errors; they are in its errors list, which the caller
// has to look at first. sourceOf holds a reference to the local lines, which is valid because it
// is called during compileAll() alone.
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
  for (const SourceLine& l : lines) p->lineText.emplace(l.line, l.source);
  return p;
}

// Compiles one statement on its own, as ON ERROR does to check its command. line is supplied by
// the caller, so that errors point to the place the text came from.
std::unique_ptr<CompiledProgram> compileStatement(std::string_view text, int line) {
  auto p = std::make_unique<CompiledProgram>();
  SourceLine l;
  l.line = line;
  l.text.assign(trim(text).substr(0, kMaxStatement));
  // The text was cut to the limit one step earlier, so the length is taken from the uncut text.
  // compileAll() then reports the error and does not parse the cut text.
  l.tooLong = trim(text).size() > kMaxStatement;
  l.source = l.text.substr(0, 200);
  Compiler c(*p, true);
  c.compileAll({l});
  return p;
}

}  // namespace tabula::lang
