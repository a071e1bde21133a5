#include "tabula/sql/result_cursor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "tabula/sql/sql_text.h"
#include "tabula/sql/values.h"

namespace tabula::sql {

using table::Field;
using table::FieldType;

namespace {

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool identifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Whether a column's text (its expression, when it has no alias) is a
// comparison or another logical expression at its top level.
bool logicalText(std::string_view text) {
  std::vector<Token> tokens;
  for (const Token& t : tokenize(text))
    if (t.kind != Token::Space) tokens.push_back(t);
  // A call of one of the language's logical functions, as a whole.
  if (tokens.size() >= 3 && (tokens[0].kind == Token::Word || tokens[0].kind == Token::QuotedName) &&
      tokens[1].text == "(" && tokens.back().text == ")") {
    std::string name = tokens[0].kind == Token::Word ? std::string(tokens[0].text) : unquote(tokens[0]);
    int depth = 0;
    bool whole = true;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i].text == "(") ++depth;
      if (tokens[i].text == ")" && --depth == 0 && i + 1 != tokens.size()) whole = false;
    }
    if (whole)
      for (const char* f : {"EMPTY", "ISBLANK", "BETWEEN", "INLIST", "ISNULL", "ISALPHA", "ISDIGIT", "ISUPPER", "ISLOWER"})
        if (sameWord(name, f)) return true;
  }
  int depth = 0;
  for (const Token& t : tokens) {
    if (t.kind == Token::Punct) {
      if (t.text == "(") ++depth;
      else if (t.text == ")") --depth;
      else if (depth == 0 && (t.text == "=" || t.text == "==" || t.text == "<" || t.text == ">" || t.text == "<=" ||
                              t.text == ">=" || t.text == "<>" || t.text == "!="))
        return true;
    } else if (t.kind == Token::Word && depth == 0) {
      for (const char* w : {"AND", "OR", "NOT", "LIKE", "GLOB", "IN", "BETWEEN", "IS", "EXISTS", "ISNULL", "NOTNULL"})
        if (sameWord(t.text, w)) return true;
    }
  }
  return false;
}

struct ColumnStats {
  std::size_t longest = 0;
  std::size_t integerDigits = 1;
  int decimals = 0;
  bool anyText = false, anyNumber = false, anyReal = false, anyBlob = false, anyValue = false;
  bool allDates = true, allDateTimes = true, allBits = true, allLogical = true;
};

int decimalsOf(double d) {
  std::string s = fmt::format("{:.15g}", d);
  if (s.find("e+") != std::string::npos) return 0;
  if (s.find('e') != std::string::npos) return 9;
  auto dot = s.find('.');
  if (dot == std::string::npos) return 0;
  return std::min<int>(9, static_cast<int>(s.size() - dot - 1));
}

std::size_t digitsOf(double d) {
  double a = std::fabs(d);
  if (a < 1) return 1;
  return static_cast<std::size_t>(std::floor(std::log10(a))) + 1;
}

}  // namespace

std::vector<std::string> cursorFieldNames(const Statement& st) {
  std::vector<std::string> names;
  for (int i = 0; i < st.columnCount(); ++i) {
    std::string n = st.column(i).name;
    names.push_back(identifier(n) && n.size() <= table::kMaxCursorFieldName
                        ? [&] {
                            for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                            return n;
                          }()
                        : fmt::format("EXP_{}", i + 1));
  }
  // Names met more than once: NAME_A, NAME_B, ... in order.
  std::map<std::string, int> seen, next;
  for (const std::string& n : names) ++seen[n];
  for (std::string& n : names)
    if (seen[n] > 1) {
      int k = next[n]++;
      std::string base = n.substr(0, table::kMaxCursorFieldName - 3);
      n = base + "_" + static_cast<char>('A' + k % 26) + (k >= 26 ? std::to_string(k / 26) : std::string());
    }
  return names;
}

Result<std::unique_ptr<table::Table>> fetchCursor(Statement& st, const FetchOptions& options, std::uint64_t* rowsOut) {
  const int n = st.columnCount();
  std::vector<ColumnStats> stats(static_cast<std::size_t>(n));
  std::vector<std::vector<Value>> rows;
  for (;;) {
    auto more = st.step();
    if (!more) return more.status();
    if (!*more) break;
    std::vector<Value> row;
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      sqlite3_value* v = st.sqlValue(i);
      ColumnStats& s = stats[static_cast<std::size_t>(i)];
      const int type = sqlite3_value_type(v);
      Value value = plainValue(v);
      if (type != SQLITE_NULL) s.anyValue = true;
      switch (type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
          s.anyNumber = true;
          double d = sqlite3_value_double(v);
          if (type == SQLITE_FLOAT) {
            s.anyReal = true;
            s.decimals = std::max(s.decimals, decimalsOf(d));
          }
          s.integerDigits = std::max(s.integerDigits, digitsOf(d) + (d < 0 ? 1 : 0));
          if (!(type == SQLITE_INTEGER && (d == 0 || d == 1))) s.allBits = false;
          if (sqlite3_value_subtype(v) != kLogicalSubtype) s.allLogical = false;
          s.allDates = s.allDateTimes = false;
          s.longest = std::max(s.longest, value.type() == ValueType::Numeric ? fmt::format("{}", d).size() : 0);
          break;
        }
        case SQLITE_TEXT: {
          s.anyText = true;
          const std::string& t = value.text();
          // A character field's width counts bytes of the cursor's code
          // page: UTF-8 takes more than one for a letter beyond ASCII.
          s.longest = std::max(s.longest, options.cursor.codePage == 65001 ? t.size() : characters(t));
          if (!parseIsoDate(t)) s.allDates = false;
          if (t.size() != 19 || !parseIsoDateTime(t, false)) s.allDateTimes = false;
          s.allBits = s.allLogical = false;
          break;
        }
        case SQLITE_BLOB:
          s.anyBlob = true;
          s.allDates = s.allDateTimes = s.allBits = s.allLogical = false;
          break;
        default: break;
      }
      row.push_back(std::move(value));
    }
    rows.push_back(std::move(row));
  }
  // The fields.
  std::vector<std::string> names = cursorFieldNames(st);
  std::vector<std::string> expressions = selectExpressions(st.text());
  if (static_cast<int>(expressions.size()) != n) expressions.assign(static_cast<std::size_t>(n), std::string());
  table::FieldList fields;
  enum class Kind { AsField, Text, Memo, Number, Double, Date, DateTime, Logical, Blob };
  std::vector<Kind> kinds;
  for (int i = 0; i < n; ++i) {
    const ColumnInfo& c = st.column(i);
    const ColumnStats& s = stats[static_cast<std::size_t>(i)];
    Field f;
    f.name = names[static_cast<std::size_t>(i)];
    Kind kind;
    if (c.field && c.field->type != FieldType::NullFlags) {
      f = *c.field;
      f.name = names[static_cast<std::size_t>(i)];
      f.flags = static_cast<std::uint8_t>(f.flags & ~(table::kFieldAutoIncrement | table::kFieldSystem));
      f.autoNext = 0;
      f.autoStep = 0;
      kind = Kind::AsField;
    } else if (s.anyBlob) {
      f = table::makeField(f.name, FieldType::Blob, 4, 0, true);
      kind = Kind::Blob;
    } else if (s.anyText && !s.anyNumber && s.allDates) {
      f = table::makeField(f.name, FieldType::Date, 8, 0, true);
      kind = Kind::Date;
    } else if (s.anyText && !s.anyNumber && s.allDateTimes) {
      f = table::makeField(f.name, FieldType::DateTime, 8, 0, true);
      kind = Kind::DateTime;
    } else if (s.anyText) {
      std::size_t w = std::max<std::size_t>(1, s.longest);
      if (w > 254) {
        f = table::makeField(f.name, FieldType::Memo, 4, 0, true);
        kind = Kind::Memo;
      } else {
        f = table::makeField(f.name, FieldType::Character, static_cast<int>(w), 0, true);
        kind = Kind::Text;
      }
    } else if (s.anyNumber && s.allBits && (s.allLogical || logicalText(c.name) || logicalText(expressions[static_cast<std::size_t>(i)]))) {
      f = table::makeField(f.name, FieldType::Logical, 1, 0, true);
      kind = Kind::Logical;
    } else if (s.anyNumber) {
      int dec = s.anyReal ? s.decimals : 0;
      std::size_t width = s.integerDigits + (dec > 0 ? static_cast<std::size_t>(dec) + 1 : 0);
      if (width > 20) {
        f = table::makeField(f.name, FieldType::Double, 8, std::min(dec, 18), true);
        kind = Kind::Double;
      } else {
        f = table::makeField(f.name, FieldType::Numeric, static_cast<int>(std::max<std::size_t>(width, 1)), dec, true);
        kind = Kind::Number;
      }
    } else {
      f = table::makeField(f.name, FieldType::Character, 1, 0, true);
      kind = Kind::Text;
    }
    fields.push_back(f);
    kinds.push_back(kind);
  }
  auto cursor = table::Table::cursor(fields, options.cursor);
  if (!cursor) return cursor.status();
  std::vector<Value> values(static_cast<std::size_t>(n));
  for (auto& row : rows) {
    for (int i = 0; i < n; ++i) {
      Value& v = row[static_cast<std::size_t>(i)];
      const Field& f = fields[static_cast<std::size_t>(i)];
      Value out;
      if (v.isNull()) {
        out = f.nullable() ? Value::null() : Value::blank(ValueType::Character);
        switch (f.type) {
          case FieldType::Numeric:
          case FieldType::Float:
          case FieldType::Integer:
          case FieldType::Double:
          case FieldType::Currency:
            out = f.nullable() ? Value::null(ValueType::Numeric) : Value::blank(ValueType::Numeric);
            break;
          case FieldType::Date: out = f.nullable() ? Value::null(ValueType::Date) : Value::blank(ValueType::Date); break;
          case FieldType::DateTime:
            out = f.nullable() ? Value::null(ValueType::DateTime) : Value::blank(ValueType::DateTime);
            break;
          case FieldType::Logical:
            out = f.nullable() ? Value::null(ValueType::Logical) : Value::blank(ValueType::Logical);
            break;
          default: out = f.nullable() ? Value::null(ValueType::Character) : Value::character(""); break;
        }
      } else {
        switch (f.type) {
          case FieldType::Date:
            if (v.type() == ValueType::Character) {
              auto d = parseIsoDateTime(v.text());
              out = d ? Value::date(Date{d->jdn}) : Value::blank(ValueType::Date);
            } else {
              out = Value::blank(ValueType::Date);
            }
            break;
          case FieldType::DateTime:
            if (v.type() == ValueType::Character) {
              auto d = parseIsoDateTime(v.text());
              out = d ? Value::dateTime(*d) : Value::blank(ValueType::DateTime);
            } else {
              out = Value::blank(ValueType::DateTime);
            }
            break;
          case FieldType::Logical:
            out = Value::logical(v.type() == ValueType::Numeric ? v.num() != 0 : false);
            break;
          case FieldType::Numeric:
          case FieldType::Float:
          case FieldType::Integer:
          case FieldType::Double:
          case FieldType::Currency:
            if (v.type() == ValueType::Numeric) out = Value::number(v.num());
            else if (v.type() == ValueType::Character) out = Value::number(std::atof(v.text().c_str()));
            else out = Value::blank(ValueType::Numeric);
            break;
          case FieldType::General:
          case FieldType::Blob:
          case FieldType::Varbinary:
            out = v.type() == ValueType::Binary ? v : Value::binary(v.type() == ValueType::Character ? v.text() : "");
            break;
          default:
            if (v.type() == ValueType::Character) out = std::move(v);
            else if (v.type() == ValueType::Binary) out = Value::character(v.bytes());
            else out = Value::character(fmt::format("{}", v.num()));
            if (f.binary()) out = Value::binary(out.text());
            break;
        }
      }
      values[static_cast<std::size_t>(i)] = std::move(out);
    }
    auto added = (*cursor)->appendRow(values);
    if (!added) return added.status();
  }
  if (rowsOut) *rowsOut = rows.size();
  (void)(*cursor)->goTop();
  return cursor;
}

}  // namespace tabula::sql
