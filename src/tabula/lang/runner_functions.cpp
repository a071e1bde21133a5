// The functions of the language that need the session: SEEK(), INDEXSEEK(),
// KEYMATCH(), LOOKUP(), RECSIZE(), HEADER(), CPDBF(), ISEXCLUSIVE(),
// ISREADONLY(), LUPDATE(), INKEY(), LASTKEY(), VERSION(), EXECSCRIPT(),
// ALINES(), RELATION(), TARGET(), IDXCOLLATE(), AFIELDS().
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quillmoss/version.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/runner_parts.h"
#include "tabula/lang/source.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tabula::lang {

Result<int> Runner::areaArgument(const std::vector<Value>& args, std::size_t i) {
  int area = m_areas.currentArea();
  if (i < args.size() && !(args[i].type() == ValueType::Logical)) {
    const Value& a = args[i];
    if (a.type() == ValueType::Numeric) {
      area = a.num() == 0 ? m_areas.currentArea() : static_cast<int>(a.num());
    } else if (a.type() == ValueType::Character) {
      area = m_areas.areaOf(trim(a.text()));
      if (area <= 0 || m_areas.table(area) == nullptr) return expr::aliasNotFound(trim(a.text()));
    } else {
      return expr::invalidArgument();
    }
  }
  if (m_areas.table(area) == nullptr) return noTable();
  return area;
}

namespace {

// The controlling order of `t` set to a tag for the time of a lookup, and
// put back afterwards (the record pointer is left where the lookup took it).
class OrderFor {
 public:
  OrderFor(table::Table& t, const std::string& tag) : m_table(t), m_saved(t.order()) {
    if (!tag.empty() && upperAscii(tag) != upperAscii(m_saved)) {
      m_status = t.setOrder(tag);
      m_changed = m_status.isOk();
    }
  }
  ~OrderFor() {
    if (m_changed) (void)m_table.setOrder(m_saved);
  }
  const Status& status() const { return m_status; }

 private:
  table::Table& m_table;
  std::string m_saved;
  Status m_status;
  bool m_changed = false;
};

// The tag an argument names: a tag name, or a number counting the tags.
Result<std::string> tagArgument(table::WorkAreaSet& areas, int area, const std::vector<Value>& args, std::size_t i) {
  if (i >= args.size() || args[i].type() == ValueType::Logical) return std::string();
  if (args[i].type() == ValueType::Character) return upperAscii(trim(args[i].text()));
  if (args[i].type() == ValueType::Numeric) {
    std::string tag = areas.tag(static_cast<int>(args[i].num()), area);
    if (tag.empty()) return Status::error(ErrorCode::NotFound, "Index tag is not found.", 1683);
    return tag;
  }
  return expr::invalidArgument();
}

}  // namespace

Result<Value> Runner::moreFunction(int id, std::vector<Value>& args) {
  auto atMost = [&](std::size_t n) -> Status { return args.size() > n ? expr::tooManyArguments() : Status::ok(); };
  auto atLeast = [&](std::size_t n) -> Status { return args.size() < n ? expr::tooFewArguments() : Status::ok(); };
  switch (id) {
    case kHfSeek:
    case kHfIndexSeek:
    case kHfKeyMatch: {
      // SEEK(key [, alias [, tag]]), INDEXSEEK(key [, move [, alias [, tag]]]),
      // KEYMATCH(key [, tag number [, alias]]).
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(id == kHfIndexSeek ? 4 : 3); !s) return s;
      const std::size_t aliasAt = id == kHfSeek ? 1 : (id == kHfIndexSeek ? 2 : 2);
      const std::size_t tagAt = id == kHfSeek ? 2 : (id == kHfIndexSeek ? 3 : 1);
      auto area = areaArgument(args, aliasAt);
      if (!area) return area.status();
      auto tag = tagArgument(m_areas, *area, args, tagAt);
      if (!tag) return tag.status();
      table::Table* t = m_areas.table(*area);
      bool move = id == kHfSeek;
      if (id == kHfIndexSeek && args.size() > 1) {
        if (args[1].type() != ValueType::Logical) return expr::invalidArgument();
        move = args[1].boolean();
      }
      OrderFor order(*t, *tag);
      if (!order.status()) return order.status();
      if (t->order().empty()) return noOrder();
      const table::RecordNumber before = t->recno();
      const bool wasEof = t->eof();
      const bool wasFound = t->found();
      if (auto s = seekIn(t, *area, args[0], id != kHfKeyMatch); !s) return s;
      const bool found = t->found();
      if (!move) {
        // Only asked: the pointer goes back where it was.
        if (wasEof) {
          (void)t->goBottom();
          if (!t->eof()) (void)t->skip(1);
        } else {
          (void)t->goTo(before);
        }
        (void)wasFound;
      }
      return Value::logical(found);
    }
    case kHfLookup: {
      // LOOKUP(return field, value, searched field [, tag]): moves to the
      // first record whose searched field holds the value.
      if (auto s = atLeast(3); !s) return s;
      if (auto s = atMost(4); !s) return s;
      if (args[0].type() != ValueType::Character || args[2].type() != ValueType::Character)
        return expr::invalidArgument();
      auto split = [](std::string_view f) {
        std::string_view alias;
        if (auto p = f.find("->"); p != std::string_view::npos) {
          alias = f.substr(0, p);
          f = f.substr(p + 2);
        } else if (auto q = f.find('.'); q != std::string_view::npos) {
          alias = f.substr(0, q);
          f = f.substr(q + 1);
        }
        return std::pair{trim(alias), trim(f)};
      };
      auto [alias, returnField] = split(args[0].text());
      auto [alias2, searchField] = split(args[2].text());
      if (alias.empty()) alias = alias2;
      int area = alias.empty() ? m_areas.currentArea() : m_areas.areaOf(alias);
      table::Table* t = area > 0 ? m_areas.table(area) : nullptr;
      if (t == nullptr) return alias.empty() ? noTable() : expr::aliasNotFound(alias);
      const int ret = t->resolveFieldName(returnField);
      const int searched = t->resolveFieldName(searchField);
      if (ret < 0) return expr::variableNotFound(upperAscii(returnField));
      if (searched < 0) return expr::variableNotFound(upperAscii(searchField));
      std::string tag;
      if (args.size() > 3) {
        auto named = tagArgument(m_areas, area, args, 3);
        if (!named) return named.status();
        tag = *named;
      } else {
        // A tag whose key is the searched field serves the lookup.
        for (int i = 1; i <= m_areas.tagCount(area); ++i)
          if (upperAscii(trim(m_areas.key(i, area))) == upperAscii(t->fields()[searched].name)) tag = m_areas.tag(i, area);
      }
      bool found = false;
      if (!tag.empty()) {
        OrderFor order(*t, tag);
        if (!order.status()) return order.status();
        if (auto s = seekIn(t, area, args[1]); !s) return s;
        found = t->found();
      } else {
        // Row by row from the top, as = compares.
        if (auto s = t->goTop(); !s) return s;
        const std::string fieldName = t->fields()[searched].name;
        Expr test = Expr::of(fieldName + " = m.__lookup_value");
        (void)m_variables.assign("__LOOKUP_VALUE", args[1]);
        bumpEpoch();
        const int before = m_areas.currentArea();
        (void)m_areas.selectArea(area);
        while (!t->eof()) {
          auto v = condition(test);
          if (!v) {
            (void)m_areas.selectArea(before);
            (void)m_variables.release("__LOOKUP_VALUE");
            return v.status();
          }
          if (*v) {
            found = true;
            break;
          }
          if (auto s = t->skip(1); !s) break;
        }
        (void)m_areas.selectArea(before);
        (void)m_variables.release("__LOOKUP_VALUE");
        bumpEpoch();
      }
      if (!found) {
        if (!t->eof()) {
          (void)t->goBottom();
          if (!t->eof()) (void)t->skip(1);
        }
      }
      auto value = t->value(t->recno(), ret);
      if (!found || !value) {
        expr::FieldRef ref = *m_areas.resolveField(area, t->fields()[ret].name);
        return Value::blank(ref.type, ref.kind, ref.width, ref.decimals);
      }
      return *value;
    }
    case kHfRecSize:
    case kHfHeader:
    case kHfCpDbf:
    case kHfIsExclusive:
    case kHfIsReadOnly:
    case kHfLupdate: {
      if (auto s = atMost(1); !s) return s;
      auto area = areaArgument(args, 0);
      if (!area) return area.status();
      const table::Table* t = m_areas.table(*area);
      switch (id) {
        case kHfRecSize: return Value::integer(t->recordLength());
        case kHfHeader: return Value::integer(t->headerLength());
        case kHfCpDbf: return Value::integer(t->codePage());
        case kHfIsExclusive: return Value::logical(t->exclusive());
        case kHfIsReadOnly: return Value::logical(t->readOnly());
        default: {
          auto [y, m, d] = t->lastUpdate();
          return Value::date(dateFromYmd(y, m, d));
        }
      }
    }
    case kHfIdxCollate: {
      // IDXCOLLATE([index file,] n [, area]): the collation of the n-th tag
      // ("MACHINE" or "GENERAL"); past the last tag empty text. The tags are
      // those of the table's own index file, whichever file is named.
      if (!args.empty() && args[0].type() == ValueType::Character) args.erase(args.begin());
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(2); !s) return s;
      if (args[0].type() != ValueType::Numeric) return expr::invalidArgument();
      auto area = areaArgument(args, 1);
      if (!area) return area.status();
      const table::StructuralIndex* index = m_areas.table(*area)->structuralIndex();
      const auto n = static_cast<std::int64_t>(args[0].num());
      if (n < 1) return expr::invalidArgument();
      const std::vector<table::TagInfo> tags = index ? index->tags() : std::vector<table::TagInfo>();
      if (static_cast<std::size_t>(n) > tags.size()) return Value::character("");
      const std::string& c = tags[static_cast<std::size_t>(n - 1)].collation;
      return Value::character(c.empty() ? "MACHINE" : c);
    }
    case kHfRelation:
    case kHfTarget: {
      // RELATION(n [, area]): the n-th relation's expression; TARGET(n [,
      // area]): its child's alias.
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(2); !s) return s;
      if (args[0].type() != ValueType::Numeric) return expr::invalidArgument();
      int area = m_areas.currentArea();
      if (args.size() > 1) {
        auto a = areaArgument(args, 1);
        if (!a) return a.status();
        area = *a;
      }
      const int n = static_cast<int>(args[0].num());
      return Value::character(id == kHfRelation ? m_areas.relationExpression(n, area) : m_areas.relationTarget(n, area));
    }
    case kHfInkey: {
      if (auto s = atMost(2); !s) return s;
      double seconds = 0;
      if (!args.empty()) {
        if (args[0].type() != ValueType::Numeric) return expr::invalidArgument();
        seconds = args[0].num();
      }
      int key = m_host->inkey(seconds);
      if (key != 0) m_lastKey = key;
      return Value::integer(key);
    }
    case kHfLastKey:
      if (auto s = atMost(0); !s) return s;
      return Value::integer(m_lastKey);
    case kHfVersion: {
      if (auto s = atMost(1); !s) return s;
      int which = 0;
      if (!args.empty()) {
        if (args[0].type() != ValueType::Numeric) return expr::invalidArgument();
        which = static_cast<int>(args[0].num());
      }
      if (which == 4) return Value::character(quillmoss::kVersion);
      if (which == 5) {
        // major * 100 + minor
        std::string v = quillmoss::kVersion;
        int major = std::atoi(v.c_str());
        auto dot = v.find('.');
        int minor = dot == std::string::npos ? 0 : std::atoi(v.c_str() + dot + 1);
        return Value::integer(major * 100 + minor);
      }
      return Value::character(std::string("Quillmoss ") + quillmoss::kVersion);
    }
    case kHfExecScript: {
      // EXECSCRIPT(text [, arguments]): the text runs as a procedure of its
      // own; its RETURN value is the result.
      if (auto s = atLeast(1); !s) return s;
      if (args[0].type() != ValueType::Character) return expr::invalidArgument();
      if (m_compiling) return expr::invalidArgument();
      auto program = compileProgram(args[0].text());
      if (!program->errors.empty()) return langError(program->errors.front().number, program->errors.front().message);
      if (m_depth >= kMaxDepth) {
        m_tooDeep = true;
        return doTooDeep();
      }
      const CompiledProgram* script = program.get();
      m_scripts.push_back(std::move(program));
      ++m_depth;
      m_variables.pushLevel();
      m_programNames.push_back("EXECSCRIPT");
      m_programPaths.emplace_back();
      m_procedureLines.push_back(1);
      Frame frame;
      frame.loops.resize(static_cast<std::size_t>(script->loopSlots));
      frame.args.assign(args.begin() + 1, args.end());
      frame.called = true;
      const int line = m_line;
      const int argCount = m_argCount;
      m_argCount = static_cast<int>(frame.args.size());
      m_lastCallArgs = m_argCount;
      const CompiledProgram* was = m_current;
      m_current = script;
      execute(*script, 0, frame);
      m_current = was;
      m_argCount = argCount;
      m_programNames.pop_back();
      m_programPaths.pop_back();
      m_procedureLines.pop_back();
      m_line = line;
      m_variables.popLevel();
      --m_depth;
      bumpEpoch();
      if (m_tooDeep) return doTooDeep();
      if (m_stopped) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
      return frame.result;
    }
    case kHfAlines: {
      // ALINES(array, text [, flags [, separators...]]): the lines of the
      // text (or its parts between the separators). Flags: 1 trimmed, 4
      // empty ones left out.
      if (auto s = atLeast(2); !s) return s;
      if (args[0].type() != ValueType::Character || args[1].type() != ValueType::Character)
        return expr::invalidArgument();
      int flags = 0;
      if (args.size() > 2 && args[2].type() == ValueType::Numeric) flags = static_cast<int>(args[2].num());
      else if (args.size() > 2 && args[2].type() == ValueType::Logical) flags = args[2].boolean() ? 1 : 0;
      std::vector<std::string> separators;
      for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i].type() != ValueType::Character) return expr::invalidArgument();
        if (!args[i].text().empty()) separators.push_back(args[i].text());
      }
      const std::string& text = args[1].text();
      std::vector<std::string> parts;
      std::size_t pos = 0;
      std::string piece;
      while (pos <= text.size()) {
        std::size_t best = std::string::npos;
        std::size_t length = 0;
        if (separators.empty()) {
          best = text.find_first_of("\r\n", pos);
          if (best != std::string::npos)
            length = (text[best] == '\r' && best + 1 < text.size() && text[best + 1] == '\n') ? 2 : 1;
        } else {
          for (const std::string& sep : separators) {
            std::size_t at = text.find(sep, pos);
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
              best = at;
              length = sep.size();
            }
          }
        }
        piece = text.substr(pos, best == std::string::npos ? std::string::npos : best - pos);
        if (flags & 1) piece = std::string(trim(piece));
        if (!((flags & 4) && piece.empty())) parts.push_back(piece);
        if (best == std::string::npos) break;
        pos = best + length;
        if (pos == text.size()) break;  // a final break opens no line of its own
      }
      if (parts.empty()) return Value::integer(0);
      std::vector<std::vector<Value>> rows(1);
      for (auto& p : parts) rows[0].push_back(Value::character(p));
      if (auto s = fillArray(upperAscii(trim(args[0].text())), rows); !s) return s;
      return Value::integer(static_cast<std::int64_t>(parts.size()));
    }
    case kHfAfields: {
      // AFIELDS(array [, alias]): a row per field of name, type, width,
      // decimals, null allowed, code page translation off, and the twelve
      // columns of database rules and comments (empty for free tables).
      if (auto s = atLeast(1); !s) return s;
      if (auto s = atMost(2); !s) return s;
      if (args[0].type() != ValueType::Character) return expr::invalidArgument();
      auto area = areaArgument(args, 1);
      if (!area) return area.status();
      const table::Table* t = m_areas.table(*area);
      std::vector<std::vector<Value>> rows;
      for (const table::Field& f : t->fields()) {
        if (f.system()) continue;
        std::vector<Value> row;
        row.push_back(Value::character(f.name));
        row.push_back(Value::character(std::string(1, static_cast<char>(f.type))));
        row.push_back(Value::integer(f.width));
        row.push_back(Value::integer(f.decimals));
        row.push_back(Value::logical(f.nullable()));
        row.push_back(Value::logical(f.binary()));
        for (int i = 0; i < 10; ++i) row.push_back(Value::character(""));
        row.push_back(Value::integer(f.autoIncrement() ? f.autoNext : 0));
        row.push_back(Value::integer(f.autoIncrement() ? f.autoStep : 0));
        rows.push_back(std::move(row));
      }
      if (rows.empty()) return Value::integer(0);
      // One field still makes a two-dimensional array of one row.
      const std::string name = upperAscii(trim(args[0].text()));
      expr::VariableScope scope = expr::VariableScope::Private;
      if (const expr::Variable* v = m_variables.find(name)) scope = v->scope;
      bumpEpoch();
      if (auto s = m_variables.declareArray(name, static_cast<int>(rows.size()), 18, scope); !s) return s;
      expr::Variable* v = m_variables.find(name);
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 18; ++c) v->elements[r * 18 + c] = rows[r][c];
      return Value::integer(static_cast<std::int64_t>(rows.size()));
    }
    default: return expr::invalidArgument();
  }
}

}  // namespace tabula::lang
