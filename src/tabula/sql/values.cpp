#include "tabula/sql/values.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "tabula/core/format.h"

namespace tabula::sql {

using table::Field;
using table::FieldType;

namespace {

bool textual(const Field& f) {
  switch (f.type) {
    case FieldType::Character:
    case FieldType::Varchar: return true;
    case FieldType::Memo: return !f.binary();
    default: return false;
  }
}

bool binaryField(const Field& f) {
  switch (f.type) {
    case FieldType::General:
    case FieldType::Blob:
    case FieldType::Varbinary: return true;
    case FieldType::Memo: return f.binary();
    default: return false;
  }
}

// Whole numbers that fit 64 bits exactly as a double does.
bool wholeInt64(double d) { return d == std::trunc(d) && std::fabs(d) < 9007199254740992.0; }

int digitsOf(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return 0;
}

}  // namespace

const char* declaredType(const Field& f) {
  if (textual(f)) return "TEXT";
  if (binaryField(f)) return "BLOB";
  switch (f.type) {
    case FieldType::Numeric:
    case FieldType::Float: return f.decimals > 0 ? "REAL" : "INTEGER";
    case FieldType::Integer:
    case FieldType::Logical: return "INTEGER";
    case FieldType::Double:
    case FieldType::Currency: return "REAL";
    case FieldType::Date:
    case FieldType::DateTime: return "TEXT";
    default: return "TEXT";
  }
}

std::string isoDate(Date d) {
  int y = 0, m = 0, day = 0;
  if (!ymdFromDate(d, y, m, day)) return {};
  return fmt::format("{:04}-{:02}-{:02}", y, m, day);
}

std::string isoDateTime(DateTime t) {
  if (t.isEmpty()) return {};
  int s = (t.msec + 500) / 1000;
  Date d{t.jdn};
  if (s >= 86400) {
    s -= 86400;
    ++d.jdn;
  }
  return fmt::format("{} {:02}:{:02}:{:02}", isoDate(d), s / 3600, s / 60 % 60, s % 60);
}

std::optional<Date> parseIsoDate(std::string_view text) {
  int y, m, d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (digitsOf(text, 0, 4, y) || digitsOf(text, 5, 2, m) || digitsOf(text, 8, 2, d)) return std::nullopt;
  Date out = dateFromYmd(y, m, d);
  if (out.isEmpty()) return std::nullopt;
  return out;
}

std::optional<DateTime> parseIsoDateTime(std::string_view text, bool dateAlone) {
  auto d = parseIsoDate(text.substr(0, std::min<std::size_t>(10, text.size())));
  if (!d) return std::nullopt;
  if (text.size() == 10) {
    if (!dateAlone) return std::nullopt;
    return DateTime{d->jdn, 0};
  }
  if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
  int h, mi, s = 0;
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  if (digitsOf(text, 11, 2, h) || text[13] != ':' || digitsOf(text, 14, 2, mi)) return std::nullopt;
  if (text.size() == 19 && (text[16] != ':' || digitsOf(text, 17, 2, s))) return std::nullopt;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  return DateTime{d->jdn, ((h * 60 + mi) * 60 + s) * 1000};
}

void resultOfField(sqlite3_context* ctx, const Field& f, const Value& v) {
  if (v.isNull()) return sqlite3_result_null(ctx);
  switch (v.type()) {
    case ValueType::Character: {
      const std::string& t = v.text();
      std::size_t n = t.size();
      if (f.type == FieldType::Character)
        while (n > 0 && t[n - 1] == ' ') --n;
      return sqlite3_result_text(ctx, t.data(), static_cast<int>(n), SQLITE_TRANSIENT);
    }
    case ValueType::Binary:
      return sqlite3_result_blob(ctx, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_TRANSIENT);
    case ValueType::Numeric: {
      if (v.isBlank()) return sqlite3_result_null(ctx);
      double d = v.num();
      bool asInt = f.type == FieldType::Integer ||
                   ((f.type == FieldType::Numeric || f.type == FieldType::Float) && f.decimals <= 0);
      if (asInt && wholeInt64(d)) return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
      return sqlite3_result_double(ctx, d);
    }
    case ValueType::Logical:
      if (v.isBlank()) return sqlite3_result_null(ctx);
      return sqlite3_result_int(ctx, v.boolean() ? 1 : 0);
    case ValueType::Date: {
      if (v.isBlank()) return sqlite3_result_null(ctx);
      std::string s = isoDate(v.dateValue());
      return sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    case ValueType::DateTime: {
      if (v.isBlank()) return sqlite3_result_null(ctx);
      std::string s = isoDateTime(v.dateTimeValue());
      return sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    default: return sqlite3_result_null(ctx);
  }
}

void resultOfValue(sqlite3_context* ctx, const Value& v) {
  switch (v.type()) {
    case ValueType::Null: return sqlite3_result_null(ctx);
    case ValueType::Character:
      return sqlite3_result_text(ctx, v.text().data(), static_cast<int>(v.text().size()), SQLITE_TRANSIENT);
    case ValueType::Binary:
      return sqlite3_result_blob(ctx, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_TRANSIENT);
    case ValueType::Numeric: {
      double d = v.num();
      if (wholeInt64(d) && (v.numeric().kind == NumericKind::Integer || v.numeric().decimals <= 0))
        return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
      return sqlite3_result_double(ctx, d);
    }
    case ValueType::Logical:
      sqlite3_result_int(ctx, v.boolean() ? 1 : 0);
      sqlite3_result_subtype(ctx, kLogicalSubtype);
      return;
    case ValueType::Date: {
      if (v.isBlank()) return sqlite3_result_null(ctx);
      std::string s = isoDate(v.dateValue());
      return sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    case ValueType::DateTime: {
      if (v.isBlank()) return sqlite3_result_null(ctx);
      std::string s = isoDateTime(v.dateTimeValue());
      return sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
}

int bindValue(sqlite3_stmt* stmt, int i, const Value& v) {
  switch (v.type()) {
    case ValueType::Null: return sqlite3_bind_null(stmt, i);
    case ValueType::Character:
      return sqlite3_bind_text(stmt, i, v.text().data(), static_cast<int>(v.text().size()), SQLITE_TRANSIENT);
    case ValueType::Binary:
      return sqlite3_bind_blob(stmt, i, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_TRANSIENT);
    case ValueType::Numeric: {
      double d = v.num();
      if (wholeInt64(d) && (v.numeric().kind == NumericKind::Integer || v.numeric().decimals <= 0))
        return sqlite3_bind_int64(stmt, i, static_cast<sqlite3_int64>(d));
      return sqlite3_bind_double(stmt, i, d);
    }
    case ValueType::Logical: return sqlite3_bind_int(stmt, i, v.boolean() ? 1 : 0);
    case ValueType::Date: {
      if (v.isBlank()) return sqlite3_bind_null(stmt, i);
      std::string s = isoDate(v.dateValue());
      return sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    case ValueType::DateTime: {
      if (v.isBlank()) return sqlite3_bind_null(stmt, i);
      std::string s = isoDateTime(v.dateTimeValue());
      return sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
  return SQLITE_MISUSE;
}

Value plainValue(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value::integer(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::number(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return Value::character(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                          static_cast<std::size_t>(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      return Value::binary(p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string());
    }
    default: return Value::null();
  }
}

Result<Value> valueForField(sqlite3_value* v, const Field& f) {
  auto refuse = [](std::string why) { return Status::error(ErrorCode::Type, std::move(why)); };
  const int type = sqlite3_value_type(v);
  ValueType vt = ValueType::Character;
  NumericKind kind = NumericKind::Float;
  switch (f.type) {
    case FieldType::Numeric:
    case FieldType::Float: vt = ValueType::Numeric; break;
    case FieldType::Integer: vt = ValueType::Numeric; kind = NumericKind::Integer; break;
    case FieldType::Double: vt = ValueType::Numeric; kind = NumericKind::Double; break;
    case FieldType::Currency: vt = ValueType::Numeric; kind = NumericKind::Currency; break;
    case FieldType::Date: vt = ValueType::Date; break;
    case FieldType::DateTime: vt = ValueType::DateTime; break;
    case FieldType::Logical: vt = ValueType::Logical; break;
    default: vt = binaryField(f) ? ValueType::Binary : ValueType::Character; break;
  }
  if (type == SQLITE_NULL) {
    if (f.nullable()) return Value::null(vt);
    return Value::blank(vt, kind, f.width, f.decimals);
  }
  auto text = [&]() {
    return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       static_cast<std::size_t>(sqlite3_value_bytes(v)));
  };
  switch (vt) {
    case ValueType::Character:
      if (type == SQLITE_BLOB) return refuse("a binary value cannot go into a text field");
      return Value::character(text());
    case ValueType::Binary: {
      const void* p = sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      return Value::binary(p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string());
    }
    case ValueType::Numeric: {
      int nt = sqlite3_value_numeric_type(v);
      if (nt == SQLITE_INTEGER)
        return Value::number(static_cast<double>(sqlite3_value_int64(v)), kind, f.width, f.decimals);
      if (nt == SQLITE_FLOAT) return Value::number(sqlite3_value_double(v), kind, f.width, f.decimals);
      return refuse(fmt::format("\"{}\" is not a number", text()));
    }
    case ValueType::Logical: {
      int nt = sqlite3_value_numeric_type(v);
      if (nt == SQLITE_INTEGER || nt == SQLITE_FLOAT) return Value::logical(sqlite3_value_double(v) != 0);
      std::string t = text();
      for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (t == ".T." || t == "T" || t == "TRUE" || t == "Y") return Value::logical(true);
      if (t == ".F." || t == "F" || t == "FALSE" || t == "N") return Value::logical(false);
      return refuse(fmt::format("\"{}\" is not a logical value (1 or 0)", text()));
    }
    case ValueType::Date: {
      std::string t = text();
      if (t.empty()) return Value::blank(ValueType::Date);
      auto dt = parseIsoDateTime(t);
      if (!dt) return refuse(fmt::format("\"{}\" is not a date (YYYY-MM-DD)", t));
      return Value::date(Date{dt->jdn});
    }
    case ValueType::DateTime: {
      std::string t = text();
      if (t.empty()) return Value::blank(ValueType::DateTime);
      auto dt = parseIsoDateTime(t);
      if (!dt) return refuse(fmt::format("\"{}\" is not a datetime (YYYY-MM-DD HH:MM:SS)", t));
      return Value::dateTime(*dt);
    }
    default: return Value::null();
  }
}

}  // namespace tabula::sql
