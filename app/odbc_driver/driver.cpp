// libquillmossodbc: an ODBC 3.x driver over a folder of native tables,
// loaded by unixODBC as "Quillmoss Tables".
//
//   Driver={Quillmoss Tables};Database=/data/tables     (or a DSN with Database=)
//
// Statements run on the SQL engine over local tables (tabula/sql/engine.h):
// its names, values, tags and functions. Each connection has an engine of
// its own; the tables a statement names are opened shared and stay open
// while a statement of the connection uses them.
//
// What it offers: SQLDriverConnect/SQLConnect, SQLExecDirect, SQLPrepare
// and SQLExecute with parameters bound by SQLBindParameter, SQLFetch and
// SQLFetchScroll (forward only) with block cursors (column- or row-wise),
// SQLBindCol, SQLGetData in pieces, SQLNumResultCols, SQLDescribeCol,
// SQLColAttribute, SQLRowCount, SQLTables, SQLColumns, SQLStatistics (the
// tags), SQLPrimaryKeys (candidate tags), SQLSpecialColumns (the primary key,
// else the record number), SQLGetInfo, SQLGetTypeInfo,
// SQLCancel (from another thread), diagnostics with SQLSTATEs, and the wide
// forms of the calls that take or give text (UTF-16 outside, UTF-8 inside).
// Transactions: autocommit only. Every statement is committed as it runs:
// SQL_ATTR_AUTOCOMMIT cannot be turned off and SQLEndTran's rollback is
// refused with HYC00.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <odbcinst.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/sql/engine.h"
#include "tabula/sql/sql_text.h"
#include "tabula/sql/values.h"
#include "tabula/table/table.h"

namespace {

namespace fs = std::filesystem;
using namespace tabula;

constexpr const char* kDriverName = "libquillmossodbc.so";
constexpr const char* kDriverVersion = "01.00.0000";

struct Diag {
  std::string state;
  int native = 0;
  std::string message;
};

struct Handle {
  SQLSMALLINT type;
  std::vector<Diag> diags;
  explicit Handle(SQLSMALLINT t) : type(t) {}
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
  SQLINTEGER version = SQL_OV_ODBC3;
};

struct Stmt;

struct Dbc : Handle {
  explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
  Env* env;
  std::unique_ptr<sql::Engine> engine;
  std::string directory;
  std::string dsn;
  std::vector<Stmt*> statements;
  bool readOnly = false;
  // Held by every call on the connection or its statements but SQLCancel:
  // clients free a statement on one thread while they read the catalogue
  // on another, and freeing one may close the tables the other reads.
  std::recursive_mutex work;
};

// A column of a result as the driver describes it.
struct Column {
  std::string name;
  std::string table;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN size = 255;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
  std::string typeName = "VARCHAR";
};

// A value of a result row, held by the driver (catalogue results, and rows
// read from SQLite).
struct Cell {
  enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
  Dbc* dbc;
  std::unique_ptr<sql::Statement> statement;  // a prepared or running statement
  bool executed = false;
  bool rowReady = false;  // statement: a row stepped to and not yet fetched
  bool atEnd = true;
  std::vector<Column> columns;
  // Catalogue results: rows held here instead of a statement.
  bool catalogue = false;
  std::vector<std::vector<Cell>> rows;
  std::size_t next = 0;  // the next catalogue row to fetch
  std::vector<Cell> current;  // the row fetched last
  bool hasCurrent = false;
  SQLLEN rowCount = -1;

  struct Binding {
    SQLSMALLINT cType = 0;
    SQLPOINTER target = nullptr;
    SQLLEN length = 0;
    SQLLEN* indicator = nullptr;
  };
  std::vector<Binding> bindings;        // by column - 1
  std::vector<std::size_t> getOffset;   // SQLGetData in pieces: bytes given so far
  std::vector<bool> getDone;
  struct Parameter {
    SQLSMALLINT cType = 0;
    SQLSMALLINT sqlType = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
  };
  std::vector<Parameter> parameters;    // by marker number - 1
  SQLULEN rowArraySize = 1;
  SQLULEN rowBindType = SQL_BIND_BY_COLUMN;
  SQLULEN* rowsFetched = nullptr;
  SQLUSMALLINT* rowStatus = nullptr;
  SQLULEN maxRows = 0;
  SQLULEN fetched = 0;
};

std::mutex gHandles;  // SQLCancel comes from another thread
using Held = std::lock_guard<std::recursive_mutex>;

SQLRETURN fail(Handle* h, const std::string& state, const std::string& message, int native = 0) {
  h->diags.push_back({state, native, "[Quillmoss Tables]" + message});
  return SQL_ERROR;
}

void info(Handle* h, const std::string& state, const std::string& message) {
  h->diags.push_back({state, 0, "[Quillmoss Tables]" + message});
}

// The SQLSTATE of an engine failure.
std::string stateOf(const Status& s) {
  const std::string& m = s.message();
  if (s.code() == ErrorCode::Cancelled) return "HY008";
  if (m.rfind("Table ", 0) == 0 && m.find("is not found") != std::string::npos) return "42S02";
  if (m.rfind("No such column", 0) == 0) return "42S22";
  if (m.find("syntax error") != std::string::npos || m.rfind("Near ", 0) == 0) return "42000";
  if (m.find("is not a ") != std::string::npos || m.find("does not fit") != std::string::npos) return "22018";
  if (m.find("does not allow") != std::string::npos) return "42000";
  if (m.find("is damaged") != std::string::npos) return "HY000";
  return "HY000";
}

std::string text(const SQLCHAR* t, SQLINTEGER length) {
  if (!t) return {};
  if (length == SQL_NTS) return reinterpret_cast<const char*>(t);
  return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(length));
}

// UTF-16 <-> UTF-8.
std::string fromWide(const SQLWCHAR* w, SQLINTEGER length) {
  std::string out;
  if (!w) return out;
  std::size_t n = 0;
  if (length == SQL_NTS)
    while (w[n]) ++n;
  else
    n = static_cast<std::size_t>(length);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string toWide(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    }
    if (i + len > s.size()) len = s.size() - i;
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Copies `value` into a character buffer (terminated), reporting its full
// length in bytes.
SQLRETURN putText(Handle* h, const std::string& value, SQLPOINTER out, SQLLEN capacity, SQLLEN* length) {
  if (length) *length = static_cast<SQLLEN>(value.size());
  if (!out || capacity <= 0) return SQL_SUCCESS;
  std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(out, value.data(), n);
  static_cast<char*>(out)[n] = 0;
  if (n < value.size()) {
    info(h, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// The same in UTF-16; lengths in bytes (`inChars`: in characters, as the
// catalogue and description calls count them).
SQLRETURN putWide(Handle* h, const std::string& value, SQLPOINTER out, SQLLEN capacity, SQLLEN* length, bool inChars) {
  std::u16string w = toWide(value);
  const SQLLEN unit = inChars ? 1 : static_cast<SQLLEN>(sizeof(SQLWCHAR));
  if (length) *length = static_cast<SQLLEN>(w.size()) * unit;
  if (!out) return SQL_SUCCESS;
  SQLLEN chars = inChars ? capacity : capacity / static_cast<SQLLEN>(sizeof(SQLWCHAR));
  if (chars <= 0) return SQL_SUCCESS;
  std::size_t n = std::min<std::size_t>(w.size(), static_cast<std::size_t>(chars) - 1);
  auto* o = static_cast<SQLWCHAR*>(out);
  for (std::size_t i = 0; i < n; ++i) o[i] = w[i];
  o[n] = 0;
  if (n < w.size()) {
    info(h, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

SQLRETURN putSmall(Handle* h, const std::string& v, SQLCHAR* out, SQLSMALLINT capacity, SQLSMALLINT* length) {
  SQLLEN full = 0;
  SQLRETURN rc = putText(h, v, out, capacity, &full);
  if (length) *length = static_cast<SQLSMALLINT>(full);
  return rc;
}

SQLRETURN putSmallW(Handle* h, const std::string& v, SQLWCHAR* out, SQLSMALLINT capacityChars, SQLSMALLINT* length) {
  SQLLEN full = 0;
  SQLRETURN rc = putWide(h, v, out, capacityChars, &full, true);
  if (length) *length = static_cast<SQLSMALLINT>(full);
  return rc;
}

// ---------------------------------------------------------------- types

struct TypeRow {
  const char* name;
  SQLSMALLINT type;
  SQLINTEGER size;
  const char* prefix;
  const char* suffix;
  const char* params;
  SQLSMALLINT searchable;
  SQLSMALLINT minScale, maxScale;
};

const TypeRow kTypes[] = {
    {"BIT", SQL_BIT, 1, nullptr, nullptr, nullptr, SQL_PRED_BASIC, 0, 0},
    {"INTEGER", SQL_INTEGER, 10, nullptr, nullptr, nullptr, SQL_PRED_BASIC, 0, 0},
    {"BIGINT", SQL_BIGINT, 19, nullptr, nullptr, nullptr, SQL_PRED_BASIC, 0, 0},
    {"NUMERIC", SQL_NUMERIC, 20, nullptr, nullptr, "precision,scale", SQL_PRED_BASIC, 0, 18},
    {"DOUBLE", SQL_DOUBLE, 15, nullptr, nullptr, nullptr, SQL_PRED_BASIC, 0, 0},
    {"DATE", SQL_TYPE_DATE, 10, "'", "'", nullptr, SQL_PRED_BASIC, 0, 0},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 19, "'", "'", nullptr, SQL_PRED_BASIC, 0, 0},
    {"VARCHAR", SQL_VARCHAR, 254, "'", "'", "max length", SQL_SEARCHABLE, 0, 0},
    {"LONGVARCHAR", SQL_LONGVARCHAR, 2147483647, "'", "'", nullptr, SQL_SEARCHABLE, 0, 0},
    {"LONGVARBINARY", SQL_LONGVARBINARY, 2147483647, "X'", "'", nullptr, SQL_PRED_NONE, 0, 0},
};

// A field as a column of a result or of SQLColumns.
Column columnOfField(const table::Field& f, const std::string& name) {
  Column c;
  c.name = name;
  c.nullable = f.nullable() ? SQL_NULLABLE : SQL_NULLABLE_UNKNOWN;
  using table::FieldType;
  switch (f.type) {
    case FieldType::Character:
    case FieldType::Varchar:
      c.sqlType = SQL_VARCHAR;
      c.size = static_cast<SQLULEN>(f.width);
      c.typeName = "VARCHAR";
      break;
    case FieldType::Memo:
      c.sqlType = f.binary() ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
      c.size = 2147483647;
      c.typeName = f.binary() ? "LONGVARBINARY" : "LONGVARCHAR";
      break;
    case FieldType::General:
    case FieldType::Blob:
    case FieldType::Varbinary:
      c.sqlType = SQL_LONGVARBINARY;
      c.size = 2147483647;
      c.typeName = "LONGVARBINARY";
      break;
    case FieldType::Numeric:
    case FieldType::Float:
      if (f.decimals > 0) {
        c.sqlType = SQL_NUMERIC;
        c.size = static_cast<SQLULEN>(f.width);
        c.digits = static_cast<SQLSMALLINT>(f.decimals);
        c.typeName = "NUMERIC";
      } else if (f.width <= 9) {
        c.sqlType = SQL_INTEGER;
        c.size = 10;
        c.typeName = "INTEGER";
      } else {
        c.sqlType = SQL_BIGINT;
        c.size = 19;
        c.typeName = "BIGINT";
      }
      break;
    case FieldType::Integer:
      c.sqlType = SQL_INTEGER;
      c.size = 10;
      c.typeName = "INTEGER";
      break;
    case FieldType::Double:
    case FieldType::Currency:
      c.sqlType = SQL_DOUBLE;
      c.size = 15;
      c.typeName = "DOUBLE";
      break;
    case FieldType::Date:
      c.sqlType = SQL_TYPE_DATE;
      c.size = 10;
      c.typeName = "DATE";
      break;
    case FieldType::DateTime:
      c.sqlType = SQL_TYPE_TIMESTAMP;
      c.size = 19;
      c.typeName = "TIMESTAMP";
      break;
    case FieldType::Logical:
      c.sqlType = SQL_BIT;
      c.size = 1;
      c.typeName = "BIT";
      break;
    default: break;
  }
  return c;
}

// ---------------------------------------------------------------- results

void closeCursor(Stmt* s) {
  if (s->statement) (void)s->statement->reset();
  s->executed = false;
  s->rowReady = false;
  s->atEnd = true;
  s->catalogue = false;
  s->rows.clear();
  s->next = 0;
  s->hasCurrent = false;
  s->fetched = 0;
}

// Releases the tables no statement of the connection still uses.
void releaseTables(Dbc* d) {
  if (!d->engine) return;
  for (Stmt* s : d->statements)
    if (s->statement) return;
  d->engine->releaseTables();
}

Cell cellOf(sqlite3_value* v) {
  Cell c;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: c.kind = Cell::Integer; c.i = sqlite3_value_int64(v); break;
    case SQLITE_FLOAT: c.kind = Cell::Real; c.d = sqlite3_value_double(v); break;
    case SQLITE_TEXT:
      c.kind = Cell::Text;
      c.s.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      break;
    case SQLITE_BLOB: {
      c.kind = Cell::Blob;
      const void* p = sqlite3_value_blob(v);
      if (p) c.s.assign(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      break;
    }
    default: break;
  }
  return c;
}

// Describes the columns of a statement that has stepped to its first row
// (or its end): plain fields by their type, expressions by the first value.
void describe(Stmt* s) {
  s->columns.clear();
  sql::Statement& st = *s->statement;
  for (int i = 0; i < st.columnCount(); ++i) {
    const sql::ColumnInfo& info = st.column(i);
    Column c;
    if (info.field) {
      c = columnOfField(*info.field, info.name);
      c.table = info.table;
    } else {
      c.name = info.name;
      c.nullable = SQL_NULLABLE;
      int type = s->rowReady ? sqlite3_value_type(st.sqlValue(i)) : SQLITE_NULL;
      switch (type) {
        case SQLITE_INTEGER: c.sqlType = SQL_BIGINT; c.size = 19; c.typeName = "BIGINT"; break;
        case SQLITE_FLOAT: c.sqlType = SQL_DOUBLE; c.size = 15; c.typeName = "DOUBLE"; break;
        case SQLITE_BLOB: c.sqlType = SQL_LONGVARBINARY; c.size = 2147483647; c.typeName = "LONGVARBINARY"; break;
        default: {
          std::size_t n = type == SQLITE_TEXT ? static_cast<std::size_t>(sqlite3_value_bytes(st.sqlValue(i))) : 0;
          if (n > 254) {
            c.sqlType = SQL_LONGVARCHAR;
            c.size = 2147483647;
            c.typeName = "LONGVARCHAR";
          } else {
            c.sqlType = SQL_VARCHAR;
            c.size = 255;
          }
        }
      }
    }
    s->columns.push_back(std::move(c));
  }
}

// A catalogue result of the given column names (all described as text or
// small integers as `types` says: 'C' text, 'I' integer).
void catalogueResult(Stmt* s, const std::vector<std::pair<std::string, char>>& names,
                     std::vector<std::vector<Cell>> rows) {
  s->diags.clear();
  closeCursor(s);
  s->statement.reset();
  s->columns.clear();
  // An application of ODBC 2 gets the catalogue columns under their ODBC 2 names.
  const bool odbc2 = s->dbc->env && s->dbc->env->version == SQL_OV_ODBC2;
  static const std::pair<const char*, const char*> kOdbc2[] = {
      {"TABLE_CAT", "TABLE_QUALIFIER"}, {"TABLE_SCHEM", "TABLE_OWNER"}, {"COLUMN_SIZE", "PRECISION"},
      {"BUFFER_LENGTH", "LENGTH"}, {"DECIMAL_DIGITS", "SCALE"}, {"NUM_PREC_RADIX", "RADIX"},
      {"ORDINAL_POSITION", "SEQ_IN_INDEX"}, {"ASC_OR_DESC", "COLLATION"}, {"FIXED_PREC_SCALE", "MONEY"},
      {"AUTO_UNIQUE_VALUE", "AUTO_INCREMENT"}};
  const bool statistics = names.size() == 13 && names[3].first == "NON_UNIQUE";
  for (const auto& [name, kind] : names) {
    Column c;
    c.name = name;
    if (odbc2)
      for (const auto& [three, two] : kOdbc2)
        if (c.name == three && (c.name != "ORDINAL_POSITION" || statistics)) c.name = two;
    c.nullable = SQL_NULLABLE;
    if (kind == 'I') {
      c.sqlType = SQL_INTEGER;
      c.size = 10;
      c.typeName = "INTEGER";
    } else if (kind == 'S') {
      c.sqlType = SQL_SMALLINT;
      c.size = 5;
      c.typeName = "SMALLINT";
    } else {
      c.sqlType = SQL_VARCHAR;
      c.size = 128;
    }
    s->columns.push_back(std::move(c));
  }
  s->catalogue = true;
  s->rows = std::move(rows);
  s->executed = true;
  s->atEnd = false;
  s->rowCount = -1;
  s->bindings.resize(s->columns.size());
}

Cell cText(std::string t) {
  Cell c;
  c.kind = Cell::Text;
  c.s = std::move(t);
  return c;
}
Cell cInt(std::int64_t i) {
  Cell c;
  c.kind = Cell::Integer;
  c.i = i;
  return c;
}
Cell cNull() { return Cell{}; }

// ---------------------------------------------------------------- values out

SQLRETURN putCell(Stmt* s, const Column& col, const Cell& v, SQLSMALLINT cType, SQLPOINTER target, SQLLEN capacity,
                  SQLLEN* indicator, std::size_t* offset, bool* done) {
  if (v.kind == Cell::Null) {
    if (!indicator) return fail(s, "22002", "Indicator variable required but not supplied");
    *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  if (cType == SQL_C_DEFAULT) {
    switch (col.sqlType) {
      case SQL_INTEGER: cType = SQL_C_SLONG; break;
      case SQL_BIGINT: cType = SQL_C_SBIGINT; break;
      case SQL_DOUBLE: cType = SQL_C_DOUBLE; break;
      case SQL_BIT: cType = SQL_C_BIT; break;
      case SQL_LONGVARBINARY: cType = SQL_C_BINARY; break;
      default: cType = SQL_C_CHAR; break;
    }
  }
  auto asText = [&]() -> std::string {
    switch (v.kind) {
      case Cell::Integer: return std::to_string(v.i);
      case Cell::Real: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v.d);
        std::string t = buf;
        if (col.sqlType == SQL_NUMERIC && col.digits > 0) {
          std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(col.digits), v.d);
          t = buf;
        }
        return t;
      }
      default: return v.s;
    }
  };
  auto asNumber = [&](bool& ok) -> double {
    ok = true;
    if (v.kind == Cell::Integer) return static_cast<double>(v.i);
    if (v.kind == Cell::Real) return v.d;
    char* end = nullptr;
    double d = std::strtod(v.s.c_str(), &end);
    ok = end && end != v.s.c_str();
    return d;
  };
  auto piece = [&](const std::string& bytes, SQLLEN unit, bool terminate) -> SQLRETURN {
    std::size_t from = offset ? *offset : 0;
    if (done && *done) return SQL_NO_DATA;
    std::size_t left = bytes.size() - std::min(from, bytes.size());
    if (indicator) *indicator = static_cast<SQLLEN>(left);
    if (!target) return SQL_SUCCESS;
    std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    if (terminate) room = room >= static_cast<std::size_t>(unit) ? room - static_cast<std::size_t>(unit) : 0;
    room -= room % static_cast<std::size_t>(unit);
    std::size_t n = std::min(left, room);
    std::memcpy(target, bytes.data() + from, n);
    if (terminate && capacity >= unit) std::memset(static_cast<char*>(target) + n, 0, static_cast<std::size_t>(unit));
    if (offset) *offset = from + n;
    if (n < left) {
      info(s, "01004", "String data, right truncated");
      return SQL_SUCCESS_WITH_INFO;
    }
    if (done) *done = true;
    return SQL_SUCCESS;
  };
  switch (cType) {
    case SQL_C_CHAR: return piece(asText(), 1, true);
    case SQL_C_WCHAR: {
      std::u16string w = toWide(asText());
      std::string bytes(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
      return piece(bytes, static_cast<SQLLEN>(sizeof(SQLWCHAR)), true);
    }
    case SQL_C_BINARY: return piece(v.kind == Cell::Blob || v.kind == Cell::Text ? v.s : asText(), 1, false);
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_ULONG:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
    case SQL_C_USHORT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT: {
      bool ok = true;
      double d = asNumber(ok);
      if (!ok) return fail(s, "22018", "The value is not a number");
      if (done && *done) return SQL_NO_DATA;
      if (done) *done = true;
      SQLLEN size = 0;
      if (target) switch (cType) {
          case SQL_C_SLONG: case SQL_C_LONG: *static_cast<SQLINTEGER*>(target) = static_cast<SQLINTEGER>(d); size = 4; break;
          case SQL_C_ULONG: *static_cast<SQLUINTEGER*>(target) = static_cast<SQLUINTEGER>(d); size = 4; break;
          case SQL_C_SSHORT: case SQL_C_SHORT: *static_cast<SQLSMALLINT*>(target) = static_cast<SQLSMALLINT>(d); size = 2; break;
          case SQL_C_USHORT: *static_cast<SQLUSMALLINT*>(target) = static_cast<SQLUSMALLINT>(d); size = 2; break;
          case SQL_C_SBIGINT:
            *static_cast<SQLBIGINT*>(target) = v.kind == Cell::Integer ? v.i : static_cast<SQLBIGINT>(d);
            size = 8;
            break;
          case SQL_C_UBIGINT: *static_cast<SQLUBIGINT*>(target) = static_cast<SQLUBIGINT>(d); size = 8; break;
          case SQL_C_TINYINT: case SQL_C_STINYINT: *static_cast<SQLSCHAR*>(target) = static_cast<SQLSCHAR>(d); size = 1; break;
          case SQL_C_UTINYINT: *static_cast<SQLCHAR*>(target) = static_cast<SQLCHAR>(d); size = 1; break;
          case SQL_C_BIT: *static_cast<SQLCHAR*>(target) = d != 0 ? 1 : 0; size = 1; break;
          case SQL_C_DOUBLE: *static_cast<SQLDOUBLE*>(target) = d; size = 8; break;
          case SQL_C_FLOAT: *static_cast<SQLREAL*>(target) = static_cast<SQLREAL>(d); size = 4; break;
        }
      if (indicator) *indicator = size;
      return SQL_SUCCESS;
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: {
      std::string t = asText();
      auto dt = sql::parseIsoDateTime(t, true);
      if (!dt) return fail(s, "22018", "The value is not a date or time: " + t);
      if (done && *done) return SQL_NO_DATA;
      if (done) *done = true;
      int y = 0, m = 0, d = 0;
      (void)ymdFromDate(Date{dt->jdn}, y, m, d);
      if (cType == SQL_C_TYPE_DATE || cType == SQL_C_DATE) {
        if (target) {
          auto* o = static_cast<SQL_DATE_STRUCT*>(target);
          o->year = static_cast<SQLSMALLINT>(y);
          o->month = static_cast<SQLUSMALLINT>(m);
          o->day = static_cast<SQLUSMALLINT>(d);
        }
        if (indicator) *indicator = sizeof(SQL_DATE_STRUCT);
      } else {
        if (target) {
          auto* o = static_cast<SQL_TIMESTAMP_STRUCT*>(target);
          o->year = static_cast<SQLSMALLINT>(y);
          o->month = static_cast<SQLUSMALLINT>(m);
          o->day = static_cast<SQLUSMALLINT>(d);
          int secs = dt->msec / 1000;
          o->hour = static_cast<SQLUSMALLINT>(secs / 3600);
          o->minute = static_cast<SQLUSMALLINT>(secs / 60 % 60);
          o->second = static_cast<SQLUSMALLINT>(secs % 60);
          o->fraction = 0;
        }
        if (indicator) *indicator = sizeof(SQL_TIMESTAMP_STRUCT);
      }
      return SQL_SUCCESS;
    }
    default: return fail(s, "HY003", "Program type out of range");
  }
}

// ---------------------------------------------------------------- running

Result<Value> parameterValue(Stmt* s, const Stmt::Parameter& p) {
  SQLLEN ind = p.indicator ? *p.indicator : 0;
  if (ind == SQL_NULL_DATA || !p.value) return Value::null();
  SQLSMALLINT c = p.cType;
  if (c == SQL_C_DEFAULT) {
    switch (p.sqlType) {
      case SQL_INTEGER: case SQL_SMALLINT: c = SQL_C_SLONG; break;
      case SQL_BIGINT: c = SQL_C_SBIGINT; break;
      case SQL_DOUBLE: case SQL_FLOAT: case SQL_REAL: c = SQL_C_DOUBLE; break;
      case SQL_WVARCHAR: case SQL_WCHAR: case SQL_WLONGVARCHAR: c = SQL_C_WCHAR; break;
      default: c = SQL_C_CHAR; break;
    }
  }
  switch (c) {
    case SQL_C_CHAR: {
      const char* t = static_cast<const char*>(p.value);
      if (ind == SQL_NTS || !p.indicator) return Value::character(t);
      return Value::character(std::string(t, static_cast<std::size_t>(ind)));
    }
    case SQL_C_WCHAR: {
      const auto* w = static_cast<const SQLWCHAR*>(p.value);
      return Value::character(fromWide(w, ind == SQL_NTS || !p.indicator ? SQL_NTS : static_cast<SQLINTEGER>(ind / 2)));
    }
    case SQL_C_BINARY:
      return Value::binary(std::string(static_cast<const char*>(p.value), static_cast<std::size_t>(std::max<SQLLEN>(ind, 0))));
    case SQL_C_SLONG: case SQL_C_LONG: return Value::integer(*static_cast<const SQLINTEGER*>(p.value));
    case SQL_C_ULONG: return Value::integer(*static_cast<const SQLUINTEGER*>(p.value));
    case SQL_C_SSHORT: case SQL_C_SHORT: return Value::integer(*static_cast<const SQLSMALLINT*>(p.value));
    case SQL_C_USHORT: return Value::integer(*static_cast<const SQLUSMALLINT*>(p.value));
    case SQL_C_SBIGINT: return Value::integer(*static_cast<const SQLBIGINT*>(p.value));
    case SQL_C_UBIGINT: return Value::integer(static_cast<std::int64_t>(*static_cast<const SQLUBIGINT*>(p.value)));
    case SQL_C_TINYINT: case SQL_C_STINYINT: return Value::integer(*static_cast<const SQLSCHAR*>(p.value));
    case SQL_C_UTINYINT: case SQL_C_BIT: return Value::integer(*static_cast<const SQLCHAR*>(p.value));
    case SQL_C_DOUBLE: return Value::number(*static_cast<const SQLDOUBLE*>(p.value), NumericKind::Double);
    case SQL_C_FLOAT: return Value::number(*static_cast<const SQLREAL*>(p.value), NumericKind::Double);
    case SQL_C_TYPE_DATE: case SQL_C_DATE: {
      const auto* d = static_cast<const SQL_DATE_STRUCT*>(p.value);
      return Value::date(dateFromYmd(d->year, d->month, d->day));
    }
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP: {
      const auto* t = static_cast<const SQL_TIMESTAMP_STRUCT*>(p.value);
      Date d = dateFromYmd(t->year, t->month, t->day);
      return Value::dateTime(DateTime{d.jdn, ((t->hour * 60 + t->minute) * 60 + t->second) * 1000});
    }
    default: break;
  }
  (void)s;
  return Status::error(ErrorCode::InvalidArgument, "Program type out of range");
}

SQLRETURN prepare(Stmt* s, const std::string& sqlText) {
  std::lock_guard<std::mutex> lock(gHandles);
  closeCursor(s);
  s->statement.reset();
  s->diags.clear();
  if (!s->dbc->engine) return fail(s, "08003", "Connection not open");
  std::size_t rest = 0;
  auto st = s->dbc->engine->prepare(sqlText, &rest);
  if (!st) return fail(s, stateOf(st.status()), st.status().message());
  // One statement at a time: a second one would otherwise go unrun unseen.
  for (const sql::Token& t : sql::tokenize(std::string_view(sqlText).substr(std::min(rest, sqlText.size()))))
    if (t.kind != sql::Token::Space && !(t.kind == sql::Token::Punct && t.text == ";"))
      return fail(s, "42000", "Syntax error or access violation: the text holds more than one statement; send them one at a time");
  s->statement = std::move(*st);
  s->columns.clear();
  for (int i = 0; i < s->statement->columnCount(); ++i) {
    const sql::ColumnInfo& ci = s->statement->column(i);
    s->columns.push_back(ci.field ? columnOfField(*ci.field, ci.name) : Column{ci.name, {}, SQL_VARCHAR, 255, 0, SQL_NULLABLE, "VARCHAR"});
  }
  s->bindings.resize(s->columns.size());
  return SQL_SUCCESS;
}

SQLRETURN execute(Stmt* s) {
  if (!s->statement) return fail(s, "HY010", "Function sequence error: no statement prepared");
  sql::Statement& st = *s->statement;
  (void)st.reset();
  s->diags.clear();
  const int n = st.parameterCount();
  if (static_cast<int>(s->parameters.size()) < n || [&] {
        for (int i = 0; i < n; ++i)
          if (!s->parameters[static_cast<std::size_t>(i)].cType) return true;
        return false;
      }())
    return fail(s, "07002", "COUNT field incorrect: the statement has " + std::to_string(n) + " parameters");
  for (int i = 0; i < n; ++i) {
    // Data at execution is not taken; no other negative length of text or
    // bytes is one (fixed-size values have no length).
    const Stmt::Parameter& p = s->parameters[static_cast<std::size_t>(i)];
    const bool sized = p.cType == SQL_C_CHAR || p.cType == SQL_C_WCHAR || p.cType == SQL_C_BINARY || p.cType == SQL_C_DEFAULT;
    if (sized && p.indicator && *p.indicator < 0 && *p.indicator != SQL_NTS && *p.indicator != SQL_NULL_DATA)
      return fail(s, "HY090", "Invalid string or buffer length");
    auto v = parameterValue(s, s->parameters[static_cast<std::size_t>(i)]);
    if (!v) return fail(s, "HY003", v.status().message());
    if (Status b = st.bind(i + 1, *v); !b) return fail(s, "HY000", b.message());
  }
  auto row = st.step();
  if (!row) {
    (void)st.reset();
    return fail(s, stateOf(row.status()), row.status().message());
  }
  s->executed = true;
  s->catalogue = false;
  s->rowReady = *row;
  s->atEnd = !*row;
  s->fetched = 0;
  s->hasCurrent = false;
  if (st.columnCount() > 0) {
    describe(s);
    s->rowCount = -1;
  } else {
    s->rowCount = static_cast<SQLLEN>(st.changes());
  }
  s->bindings.resize(s->columns.size());
  return SQL_SUCCESS;
}

// Moves to the next row: true when there is one (its values in `current`).
Result<bool> nextRow(Stmt* s) {
  if (s->maxRows && s->fetched >= s->maxRows) return false;
  if (s->catalogue) {
    if (s->next >= s->rows.size()) return false;
    s->current = s->rows[s->next++];
    s->hasCurrent = true;
    ++s->fetched;
    return true;
  }
  if (!s->statement || s->atEnd) return false;
  sql::Statement& st = *s->statement;
  if (!s->rowReady) {
    auto more = st.step();
    if (!more) return more.status();
    if (!*more) {
      s->atEnd = true;
      s->hasCurrent = false;
      return false;
    }
  }
  s->rowReady = false;
  const int n = st.columnCount();
  s->current.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s->current[static_cast<std::size_t>(i)] = cellOf(st.sqlValue(i));
  s->hasCurrent = true;
  ++s->fetched;
  return true;
}

// The size of one element of a column-wise bound array.
SQLLEN elementSize(const Column& col, const Stmt::Binding& b) {
  SQLSMALLINT c = b.cType;
  if (c == SQL_C_DEFAULT) {
    switch (col.sqlType) {
      case SQL_INTEGER: return 4;
      case SQL_BIGINT: case SQL_DOUBLE: return 8;
      case SQL_BIT: return 1;
      default: return b.length;
    }
  }
  switch (c) {
    case SQL_C_SLONG: case SQL_C_LONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_SSHORT: case SQL_C_SHORT: case SQL_C_USHORT: return 2;
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: return 1;
    case SQL_C_TYPE_DATE: case SQL_C_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    default: return b.length;
  }
}

SQLRETURN fetch(Stmt* s) {
  s->diags.clear();
  if (!s->executed) return fail(s, "24000", "Invalid cursor state");
  if (s->columns.empty()) return fail(s, "24000", "Invalid cursor state: the statement gives no rows");
  const SQLULEN size = std::max<SQLULEN>(1, s->rowArraySize);
  SQLULEN got = 0;
  SQLRETURN result = SQL_SUCCESS;
  for (SQLULEN r = 0; r < size; ++r) {
    auto more = nextRow(s);
    if (!more) {
      if (got == 0) return fail(s, stateOf(more.status()), more.status().message());
      if (s->rowStatus) s->rowStatus[r] = SQL_ROW_ERROR;
      result = SQL_SUCCESS_WITH_INFO;
      break;
    }
    if (!*more) break;
    SQLUSMALLINT status = SQL_ROW_SUCCESS;
    for (std::size_t c = 0; c < s->bindings.size() && c < s->columns.size(); ++c) {
      const Stmt::Binding& b = s->bindings[c];
      if (!b.target && !b.indicator) continue;
      SQLPOINTER target = b.target;
      SQLLEN* ind = b.indicator;
      if (s->rowBindType == SQL_BIND_BY_COLUMN) {
        if (target) target = static_cast<char*>(target) + r * static_cast<SQLULEN>(elementSize(s->columns[c], b));
        if (ind) ind += r;
      } else {
        if (target) target = static_cast<char*>(target) + r * s->rowBindType;
        if (ind) ind = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(ind) + r * s->rowBindType);
      }
      SQLRETURN rc = putCell(s, s->columns[c], s->current[c], b.cType, target, b.length, ind, nullptr, nullptr);
      if (rc == SQL_ERROR) {
        status = SQL_ROW_ERROR;
        result = SQL_SUCCESS_WITH_INFO;
      } else if (rc == SQL_SUCCESS_WITH_INFO) {
        status = SQL_ROW_SUCCESS_WITH_INFO;
        result = SQL_SUCCESS_WITH_INFO;
      }
    }
    if (s->rowStatus) s->rowStatus[r] = status;
    ++got;
  }
  if (s->rowStatus)
    for (SQLULEN r = got; r < size; ++r) s->rowStatus[r] = SQL_ROW_NOROW;
  if (s->rowsFetched) *s->rowsFetched = got;
  s->getOffset.assign(s->columns.size(), 0);
  s->getDone.assign(s->columns.size(), false);
  if (got == 0) {
    s->hasCurrent = false;
    return SQL_NO_DATA;
  }
  if (size > 1 && got < size) s->hasCurrent = true;
  return result;
}

// ---------------------------------------------------------------- catalogue

// The tables of the connection's folder: its .dbf files, by base name.
std::vector<std::string> tableNames(Dbc* d) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(d->directory, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path p = it->path();
    if (!it->is_regular_file(ec)) continue;
    std::string ext = p.extension().string();
    if (sql::sameWord(ext, ".dbf")) out.push_back(p.stem().string());
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    std::string x = a, y = b;
    for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x < y;
  });
  return out;
}

// A pattern of a catalogue call (% and _, \ escapes), compared ignoring case.
bool matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return true;
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '\\' && p + 1 < pattern.size() && same(pattern[p + 1], name[n])) {
      p += 2;
      ++n;
    } else if (p < pattern.size() && (pattern[p] == '_' || (pattern[p] != '%' && pattern[p] != '\\' && same(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

// Opens table `name` of the folder for a catalogue call.
Result<table::Table*> openTable(Dbc* d, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(d->directory, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path p = it->path();
    if (sql::sameWord(p.stem().string(), name) && sql::sameWord(p.extension().string(), ".dbf")) {
      // Through the engine, which holds the tables its statements read.
      if (!d->engine) return Status::error(ErrorCode::InvalidArgument, "Connection not open");
      return d->engine->table(p.stem().string());
    }
  }
  return Status::error(ErrorCode::NotFound, "Table " + name + " is not found.");
}

// The key of a tag as a plain field name ("" for an expression).
std::string plainKey(const table::Table& t, const std::string& key) {
  std::string k;
  for (char c : key)
    if (c != ' ') k += c;
  table::FieldIndex f = t.fieldIndex(k);
  return f >= 0 ? t.fields()[static_cast<std::size_t>(f)].name : std::string();
}

// The items of SQLTables' list of table types: 'TABLE', VIEW, "%"... (quoted
// or not, blanks around them and empty items ignored).
std::vector<std::string> tableTypeList(const std::string& types) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= types.size()) {
    std::size_t comma = types.find(',', i);
    if (comma == std::string::npos) comma = types.size();
    std::string item = types.substr(i, comma - i);
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!item.empty() && blank(static_cast<unsigned char>(item.back()))) item.pop_back();
    std::size_t lead = 0;
    while (lead < item.size() && blank(static_cast<unsigned char>(item[lead]))) ++lead;
    item.erase(0, lead);
    if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
    if (!item.empty()) out.push_back(item);
    i = comma + 1;
  }
  return out;
}

SQLRETURN tables(Stmt* s, const std::string& catalog, const std::string& schema, const std::string& name,
                 const std::string& types) {
  std::vector<std::vector<Cell>> rows;
  const std::vector<std::string> typeList = tableTypeList(types);
  const bool anyType = typeList.empty() || std::find(typeList.begin(), typeList.end(), "%") != typeList.end();
  const bool listTypes = catalog.empty() && schema.empty() && name.empty() && typeList.size() == 1 && anyType;
  if (listTypes) {
    rows.push_back({cNull(), cNull(), cNull(), cText("TABLE"), cNull()});
  } else {
    bool wantTables = anyType || std::any_of(typeList.begin(), typeList.end(),
                                             [](const std::string& t) { return sql::sameWord(t, "TABLE"); });
    if (wantTables)
      for (const std::string& t : tableNames(s->dbc))
        if (matches(name, t)) rows.push_back({cNull(), cNull(), cText(t), cText("TABLE"), cNull()});
  }
  catalogueResult(s, {{"TABLE_CAT", 'C'}, {"TABLE_SCHEM", 'C'}, {"TABLE_NAME", 'C'}, {"TABLE_TYPE", 'C'}, {"REMARKS", 'C'}},
                  std::move(rows));
  return SQL_SUCCESS;
}

SQLRETURN columns(Stmt* s, const std::string& tablePattern, const std::string& columnPattern) {
  std::vector<std::vector<Cell>> rows;
  for (const std::string& name : tableNames(s->dbc)) {
    if (!matches(tablePattern, name)) continue;
    auto t = openTable(s->dbc, name);
    if (!t) continue;
    int position = 0;
    for (const table::Field& f : (*t)->fields()) {
      ++position;
      if (!matches(columnPattern, f.name)) continue;
      Column c = columnOfField(f, f.name);
      SQLLEN length = c.sqlType == SQL_INTEGER ? 4 : c.sqlType == SQL_BIGINT || c.sqlType == SQL_DOUBLE ? 8
                      : c.sqlType == SQL_TYPE_DATE ? 6 : c.sqlType == SQL_TYPE_TIMESTAMP ? 16 : static_cast<SQLLEN>(c.size);
      bool numeric = c.sqlType == SQL_INTEGER || c.sqlType == SQL_BIGINT || c.sqlType == SQL_NUMERIC ||
                     c.sqlType == SQL_DOUBLE || c.sqlType == SQL_BIT;
      SQLSMALLINT verbose = c.sqlType == SQL_TYPE_DATE || c.sqlType == SQL_TYPE_TIMESTAMP ? SQL_DATETIME : c.sqlType;
      rows.push_back({cNull(), cNull(), cText(name), cText(f.name), cInt(c.sqlType), cText(c.typeName),
                      cInt(static_cast<std::int64_t>(c.size)), cInt(length),
                      numeric || c.sqlType == SQL_TYPE_TIMESTAMP ? cInt(c.digits) : cNull(),
                      numeric ? cInt(10) : cNull(), cInt(f.nullable() ? SQL_NULLABLE : SQL_NO_NULLS), cNull(), cNull(),
                      cInt(verbose),
                      c.sqlType == SQL_TYPE_DATE ? cInt(SQL_CODE_DATE) : c.sqlType == SQL_TYPE_TIMESTAMP ? cInt(SQL_CODE_TIMESTAMP) : cNull(),
                      c.sqlType == SQL_VARCHAR || c.sqlType == SQL_LONGVARCHAR ? cInt(static_cast<std::int64_t>(c.size)) : cNull(),
                      cInt(position), cText(f.nullable() ? "YES" : "NO")});
    }
  }
  catalogueResult(s,
                  {{"TABLE_CAT", 'C'}, {"TABLE_SCHEM", 'C'}, {"TABLE_NAME", 'C'}, {"COLUMN_NAME", 'C'},
                   {"DATA_TYPE", 'S'}, {"TYPE_NAME", 'C'}, {"COLUMN_SIZE", 'I'}, {"BUFFER_LENGTH", 'I'},
                   {"DECIMAL_DIGITS", 'S'}, {"NUM_PREC_RADIX", 'S'}, {"NULLABLE", 'S'}, {"REMARKS", 'C'},
                   {"COLUMN_DEF", 'C'}, {"SQL_DATA_TYPE", 'S'}, {"SQL_DATETIME_SUB", 'S'}, {"CHAR_OCTET_LENGTH", 'I'},
                   {"ORDINAL_POSITION", 'I'}, {"IS_NULLABLE", 'C'}},
                  std::move(rows));
  return SQL_SUCCESS;
}

SQLRETURN statistics(Stmt* s, const std::string& name, bool uniqueOnly) {
  std::vector<std::vector<Cell>> rows;
  auto t = openTable(s->dbc, name);
  if (t) {
    std::string tableName = name;
    for (const std::string& n : tableNames(s->dbc))
      if (sql::sameWord(n, name)) tableName = n;
    if (table::StructuralIndex* index = (*t)->structuralIndex())
      for (const table::TagInfo& tag : index->tags()) {
        bool unique = tag.candidate;
        if (uniqueOnly && !unique) continue;
        std::string field = plainKey(**t, tag.key);
        rows.push_back({cNull(), cNull(), cText(tableName), cInt(unique ? SQL_FALSE : SQL_TRUE), cNull(),
                        cText(tag.name), cInt(SQL_INDEX_OTHER), cInt(1), cText(field.empty() ? tag.key : field),
                        cText(tag.descending ? "D" : "A"), cNull(), cNull(),
                        tag.forExpr.empty() ? cNull() : cText(tag.forExpr)});
      }
  }
  catalogueResult(s,
                  {{"TABLE_CAT", 'C'}, {"TABLE_SCHEM", 'C'}, {"TABLE_NAME", 'C'}, {"NON_UNIQUE", 'S'},
                   {"INDEX_QUALIFIER", 'C'}, {"INDEX_NAME", 'C'}, {"TYPE", 'S'}, {"ORDINAL_POSITION", 'S'},
                   {"COLUMN_NAME", 'C'}, {"ASC_OR_DESC", 'C'}, {"CARDINALITY", 'I'}, {"PAGES", 'I'},
                   {"FILTER_CONDITION", 'C'}},
                  std::move(rows));
  return SQL_SUCCESS;
}

SQLRETURN primaryKeys(Stmt* s, const std::string& name) {
  std::vector<std::vector<Cell>> rows;
  auto t = openTable(s->dbc, name);
  if (t)
    if (table::StructuralIndex* index = (*t)->structuralIndex())
      for (const table::TagInfo& tag : index->tags()) {
        std::string field = plainKey(**t, tag.key);
        if (!tag.candidate || !tag.forExpr.empty() || field.empty()) continue;
        rows.push_back({cNull(), cNull(), cText(name), cText(field), cInt(1), cText(tag.name)});
        break;  // one primary key: the first candidate tag
      }
  catalogueResult(s,
                  {{"TABLE_CAT", 'C'}, {"TABLE_SCHEM", 'C'}, {"TABLE_NAME", 'C'}, {"COLUMN_NAME", 'C'},
                   {"KEY_SEQ", 'S'}, {"PK_NAME", 'C'}},
                  std::move(rows));
  return SQL_SUCCESS;
}

// SQLSpecialColumns: the best row identifier is the primary key's column
// (see primaryKeys), else the record number, the pseudo column ROWID. Nothing
// changes a row's version behind a reader's back but a write of its own, so
// there are no row version columns.
SQLRETURN specialColumns(Stmt* s, SQLUSMALLINT which, const std::string& name) {
  std::vector<std::vector<Cell>> rows;
  auto t = openTable(s->dbc, name);
  if (which == SQL_BEST_ROWID && t) {
    std::string key;
    if (table::StructuralIndex* index = (*t)->structuralIndex())
      for (const table::TagInfo& tag : index->tags()) {
        std::string field = plainKey(**t, tag.key);
        if (!tag.candidate || !tag.forExpr.empty() || field.empty()) continue;
        key = field;
        break;
      }
    if (!key.empty()) {
      const table::Field& f = (*t)->fields()[static_cast<std::size_t>((*t)->fieldIndex(key))];
      Column c = columnOfField(f, f.name);
      SQLLEN length = c.sqlType == SQL_INTEGER ? 4 : c.sqlType == SQL_BIGINT || c.sqlType == SQL_DOUBLE ? 8
                      : c.sqlType == SQL_TYPE_DATE ? 6 : c.sqlType == SQL_TYPE_TIMESTAMP ? 16 : static_cast<SQLLEN>(c.size);
      bool numeric = c.sqlType == SQL_INTEGER || c.sqlType == SQL_BIGINT || c.sqlType == SQL_NUMERIC ||
                     c.sqlType == SQL_DOUBLE || c.sqlType == SQL_BIT;
      rows.push_back({cInt(SQL_SCOPE_SESSION), cText(f.name), cInt(c.sqlType), cText(c.typeName),
                      cInt(static_cast<std::int64_t>(c.size)), cInt(length),
                      numeric || c.sqlType == SQL_TYPE_TIMESTAMP ? cInt(c.digits) : cNull(), cInt(SQL_PC_NOT_PSEUDO)});
    } else {
      // A record keeps its number until the table is packed.
      rows.push_back({cInt(SQL_SCOPE_TRANSACTION), cText("ROWID"), cInt(SQL_INTEGER), cText("INTEGER"), cInt(10), cInt(4),
                      cInt(0), cInt(SQL_PC_PSEUDO)});
    }
  }
  catalogueResult(s,
                  {{"SCOPE", 'S'}, {"COLUMN_NAME", 'C'}, {"DATA_TYPE", 'S'}, {"TYPE_NAME", 'C'}, {"COLUMN_SIZE", 'I'},
                   {"BUFFER_LENGTH", 'I'}, {"DECIMAL_DIGITS", 'S'}, {"PSEUDO_COLUMN", 'S'}},
                  std::move(rows));
  return SQL_SUCCESS;
}

SQLRETURN typeInfo(Stmt* s, SQLSMALLINT wanted) {
  std::vector<std::vector<Cell>> rows;
  for (const TypeRow& t : kTypes) {
    if (wanted != SQL_ALL_TYPES && wanted != t.type) continue;
    SQLSMALLINT verbose = t.type == SQL_TYPE_DATE || t.type == SQL_TYPE_TIMESTAMP ? SQL_DATETIME : t.type;
    bool numeric = t.type == SQL_INTEGER || t.type == SQL_BIGINT || t.type == SQL_NUMERIC || t.type == SQL_DOUBLE;
    rows.push_back({cText(t.name), cInt(t.type), cInt(t.size), t.prefix ? cText(t.prefix) : cNull(),
                    t.suffix ? cText(t.suffix) : cNull(), t.params ? cText(t.params) : cNull(), cInt(SQL_NULLABLE),
                    cInt(t.type == SQL_VARCHAR || t.type == SQL_LONGVARCHAR ? SQL_TRUE : SQL_FALSE), cInt(t.searchable),
                    numeric ? cInt(SQL_FALSE) : cNull(), cInt(SQL_FALSE), cInt(SQL_FALSE), cText(t.name),
                    cInt(t.minScale), cInt(t.maxScale), cInt(verbose),
                    t.type == SQL_TYPE_DATE ? cInt(SQL_CODE_DATE) : t.type == SQL_TYPE_TIMESTAMP ? cInt(SQL_CODE_TIMESTAMP) : cNull(),
                    numeric ? cInt(10) : cNull(), cNull()});
  }
  catalogueResult(s,
                  {{"TYPE_NAME", 'C'}, {"DATA_TYPE", 'S'}, {"COLUMN_SIZE", 'I'}, {"LITERAL_PREFIX", 'C'},
                   {"LITERAL_SUFFIX", 'C'}, {"CREATE_PARAMS", 'C'}, {"NULLABLE", 'S'}, {"CASE_SENSITIVE", 'S'},
                   {"SEARCHABLE", 'S'}, {"UNSIGNED_ATTRIBUTE", 'S'}, {"FIXED_PREC_SCALE", 'S'},
                   {"AUTO_UNIQUE_VALUE", 'S'}, {"LOCAL_TYPE_NAME", 'C'}, {"MINIMUM_SCALE", 'S'},
                   {"MAXIMUM_SCALE", 'S'}, {"SQL_DATA_TYPE", 'S'}, {"SQL_DATETIME_SUB", 'S'}, {"NUM_PREC_RADIX", 'I'},
                   {"INTERVAL_PRECISION", 'S'}},
                  std::move(rows));
  return SQL_SUCCESS;
}

// ---------------------------------------------------------------- connecting

std::string attribute(const std::string& connect, const std::string& key) {
  std::size_t i = 0;
  while (i < connect.size()) {
    std::size_t eq = connect.find('=', i);
    if (eq == std::string::npos) break;
    std::string k = connect.substr(i, eq - i);
    while (!k.empty() && k.front() == ' ') k.erase(0, 1);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    std::string v;
    std::size_t j = eq + 1;
    if (j < connect.size() && connect[j] == '{') {
      std::size_t close = connect.find('}', j);
      v = connect.substr(j + 1, close == std::string::npos ? std::string::npos : close - j - 1);
      j = close == std::string::npos ? connect.size() : close + 1;
      std::size_t semi = connect.find(';', j);
      j = semi == std::string::npos ? connect.size() : semi + 1;
    } else {
      std::size_t semi = connect.find(';', j);
      v = connect.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      j = semi == std::string::npos ? connect.size() : semi + 1;
    }
    if (sql::sameWord(k, key)) return v;
    i = j;
  }
  return {};
}

std::string fromDsn(const std::string& dsn, const char* key) {
  if (dsn.empty()) return {};
  char buf[4096] = {0};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
  return buf;
}

SQLRETURN connect(Dbc* d, const std::string& dsn, std::string directory, bool readOnly) {
  d->diags.clear();
  if (directory.empty()) directory = fromDsn(dsn, "Database");
  if (directory.empty()) directory = fromDsn(dsn, "Directory");
  if (directory.empty()) return fail(d, "08001", "No folder of tables given (Database=DIR)");
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return fail(d, "08001", "The folder " + directory + " does not exist");
  tabula::cdx::registerCompoundIndex();
  sql::EngineOptions o;
  o.directories = {directory};
  o.readOnly = readOnly;
  auto engine = sql::Engine::open(o);
  if (!engine) return fail(d, "08001", engine.status().message());
  d->engine = std::move(*engine);
  d->directory = directory;
  d->dsn = dsn;
  d->readOnly = readOnly;
  return SQL_SUCCESS;
}

bool truthy(const std::string& v) { return v == "1" || sql::sameWord(v, "yes") || sql::sameWord(v, "true"); }

// ---------------------------------------------------------------- info

SQLRETURN getInfo(Dbc* d, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide) {
  auto str = [&](const std::string& v) {
    if (wide) {
      SQLLEN full = 0;
      SQLRETURN rc = putWide(d, v, value, capacity, &full, false);
      if (length) *length = static_cast<SQLSMALLINT>(full);
      return rc;
    }
    SQLLEN full = 0;
    SQLRETURN rc = putText(d, v, value, capacity, &full);
    if (length) *length = static_cast<SQLSMALLINT>(full);
    return rc;
  };
  auto u16 = [&](SQLUSMALLINT v) {
    if (value) *static_cast<SQLUSMALLINT*>(value) = v;
    if (length) *length = sizeof(SQLUSMALLINT);
    return SQL_SUCCESS;
  };
  auto u32 = [&](SQLUINTEGER v) {
    if (value) *static_cast<SQLUINTEGER*>(value) = v;
    if (length) *length = sizeof(SQLUINTEGER);
    return SQL_SUCCESS;
  };
  d->diags.clear();
  switch (type) {
    case SQL_DRIVER_NAME: return str(kDriverName);
    case SQL_DRIVER_VER: return str(kDriverVersion);
    case SQL_DRIVER_ODBC_VER: return str("03.51");
    case SQL_ODBC_VER: return str("03.51.0000");
    case SQL_DBMS_NAME: return str("Tabula");
    case SQL_DBMS_VER: return str(std::string("01.00.0000 (SQLite ") + sqlite3_libversion() + ")");
    case SQL_DATA_SOURCE_NAME: return str(d->dsn);
    case SQL_DATABASE_NAME: return str(d->directory);
    case SQL_SERVER_NAME: return str(d->directory);
    case SQL_USER_NAME: return str("");
    case SQL_IDENTIFIER_QUOTE_CHAR: return str("\"");
    case SQL_IDENTIFIER_CASE: return u16(SQL_IC_MIXED);
    case SQL_QUOTED_IDENTIFIER_CASE: return u16(SQL_IC_MIXED);
    case SQL_SEARCH_PATTERN_ESCAPE: return str("\\");
    case SQL_CATALOG_NAME_SEPARATOR: return str(".");
    case SQL_CATALOG_TERM: return str("");
    case SQL_SCHEMA_TERM: return str("");
    case SQL_TABLE_TERM: return str("table");
    case SQL_PROCEDURE_TERM: return str("");
    case SQL_CATALOG_NAME: return str("N");
    case SQL_DATA_SOURCE_READ_ONLY: return str(d->readOnly ? "Y" : "N");
    case SQL_ACCESSIBLE_TABLES: return str("Y");
    case SQL_ACCESSIBLE_PROCEDURES: return str("N");
    case SQL_PROCEDURES: return str("N");
    case SQL_EXPRESSIONS_IN_ORDERBY: return str("Y");
    case SQL_ORDER_BY_COLUMNS_IN_SELECT: return str("N");
    case SQL_COLUMN_ALIAS: return str("Y");
    case SQL_LIKE_ESCAPE_CLAUSE: return str("Y");
    case SQL_MULT_RESULT_SETS: return str("N");
    case SQL_MULTIPLE_ACTIVE_TXN: return str("Y");
    case SQL_NEED_LONG_DATA_LEN: return str("N");
    case SQL_OUTER_JOINS: return str("Y");
    case SQL_ROW_UPDATES: return str("N");
    case SQL_INTEGRITY: return str("N");
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG: return str("N");
    case SQL_DESCRIBE_PARAMETER: return str("N");
    case SQL_SPECIAL_CHARACTERS: return str("_");
    case SQL_KEYWORDS:
      return str("ABORT,ACTION,AFTER,ANALYZE,ATTACH,AUTOINCREMENT,CONFLICT,DATABASE,DETACH,EXCLUSIVE,EXPLAIN,"
                 "GLOB,IF,IGNORE,INDEXED,INSTEAD,ISNULL,LIMIT,NOTNULL,OFFSET,PLAN,PRAGMA,QUERY,RAISE,RECURSIVE,"
                 "REGEXP,REINDEX,RENAME,REPLACE,ROW,TEMP,TEMPORARY,VACUUM,VIRTUAL,WINDOW,WITHOUT");
    case SQL_SQL_CONFORMANCE: return u32(SQL_SC_SQL92_ENTRY);
    case SQL_ODBC_INTERFACE_CONFORMANCE: return u32(SQL_OIC_CORE);
    case SQL_TXN_CAPABLE: return u16(SQL_TC_NONE);
    case SQL_DEFAULT_TXN_ISOLATION: return u32(0);
    case SQL_TXN_ISOLATION_OPTION: return u32(0);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: return u16(SQL_CB_PRESERVE);
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_CONCURRENT_ACTIVITIES: return u16(0);
    case SQL_MAX_COLUMN_NAME_LEN: return u16(128);
    case SQL_MAX_TABLE_NAME_LEN: return u16(255);
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN: return u16(0);
    case SQL_MAX_IDENTIFIER_LEN: return u16(128);
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE: return u16(2000);
    case SQL_MAX_STATEMENT_LEN: return u32(1000000);
    case SQL_NON_NULLABLE_COLUMNS: return u16(SQL_NNC_NULL);
    case SQL_NULL_COLLATION: return u16(SQL_NC_LOW);
    case SQL_CONCAT_NULL_BEHAVIOR: return u16(SQL_CB_NULL);
    case SQL_CORRELATION_NAME: return u16(SQL_CN_ANY);
    case SQL_GROUP_BY: return u16(SQL_GB_NO_RELATION);
    case SQL_FILE_USAGE: return u16(SQL_FILE_TABLE);
    case SQL_ASYNC_MODE: return u32(SQL_AM_NONE);
    case SQL_GETDATA_EXTENSIONS: return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER);
    case SQL_SCROLL_OPTIONS: return u32(SQL_SO_FORWARD_ONLY);
    case SQL_CURSOR_SENSITIVITY: return u32(SQL_UNSPECIFIED);
    case SQL_OJ_CAPABILITIES: return u32(SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED |
                                       SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS);
    case SQL_SCHEMA_USAGE:
    case SQL_CATALOG_USAGE:
    case SQL_POS_OPERATIONS:
    case SQL_STATIC_SENSITIVITY:
    case SQL_LOCK_TYPES:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS:
    case SQL_TIMEDATE_FUNCTIONS:
    case SQL_SYSTEM_FUNCTIONS:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_DROP_TABLE:
    case SQL_CREATE_TABLE:
    case SQL_ALTER_TABLE:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES2: return u32(0);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: return u32(SQL_CA1_NEXT);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: return u32(SQL_CA2_READ_ONLY_CONCURRENCY);
    case SQL_STRING_FUNCTIONS: return u32(SQL_FN_STR_LENGTH | SQL_FN_STR_LTRIM | SQL_FN_STR_RTRIM | SQL_FN_STR_UCASE |
                                          SQL_FN_STR_LCASE | SQL_FN_STR_REPLACE | SQL_FN_STR_SUBSTRING);
    case SQL_NUMERIC_FUNCTIONS: return u32(SQL_FN_NUM_ABS | SQL_FN_NUM_ROUND);
    case SQL_AGGREGATE_FUNCTIONS: return u32(SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX |
                                             SQL_AF_MIN | SQL_AF_SUM);
    case SQL_SQL92_PREDICATES: return u32(SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_EXISTS | SQL_SP_IN |
                                          SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE);
    case SQL_SQL92_RELATIONAL_JOIN_OPERATORS:
      return u32(SQL_SRJO_CROSS_JOIN | SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_NATURAL_JOIN |
                 SQL_SRJO_RIGHT_OUTER_JOIN | SQL_SRJO_FULL_OUTER_JOIN);
    case SQL_SUBQUERIES: return u32(SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED | SQL_SQ_CORRELATED_SUBQUERIES);
    case SQL_UNION: return u32(SQL_U_UNION | SQL_U_UNION_ALL);
    case SQL_PARAM_ARRAY_ROW_COUNTS: return u32(SQL_PARC_NO_BATCH);
    case SQL_PARAM_ARRAY_SELECTS: return u32(SQL_PAS_NO_SELECT);
    case SQL_BATCH_SUPPORT:
    case SQL_BATCH_ROW_COUNT: return u32(0);
    case SQL_ACTIVE_ENVIRONMENTS: return u16(0);
    case SQL_MAX_ROW_SIZE: return u32(0);
    case SQL_MAX_CHAR_LITERAL_LEN: return u32(0);
    case SQL_MAX_INDEX_SIZE: return u32(0);
    case SQL_MAX_TABLES_IN_SELECT: return u16(0);
    case SQL_ODBC_SQL_CONFORMANCE: return u16(SQL_OSC_CORE);
    case SQL_ODBC_API_CONFORMANCE: return u16(SQL_OAC_LEVEL1);
    default: return fail(d, "HYC00", "Optional feature not implemented (information type " + std::to_string(type) + ")");
  }
}

Stmt* stmtOf(SQLHSTMT h) { return static_cast<Stmt*>(h); }

SQLRETURN colAttribute(Stmt* s, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER textOut, SQLSMALLINT capacity,
                       SQLSMALLINT* length, SQLLEN* number, bool wide) {
  if (field == SQL_DESC_COUNT) {
    if (number) *number = static_cast<SQLLEN>(s->columns.size());
    return SQL_SUCCESS;
  }
  if (column < 1 || column > s->columns.size()) return fail(s, "07009", "Invalid descriptor index");
  const Column& c = s->columns[column - 1];
  auto str = [&](const std::string& v) {
    SQLLEN full = 0;
    SQLRETURN rc = wide ? putWide(s, v, textOut, capacity, &full, false) : putText(s, v, textOut, capacity, &full);
    if (length) *length = static_cast<SQLSMALLINT>(full);
    return rc;
  };
  auto num = [&](SQLLEN v) {
    if (number) *number = v;
    return SQL_SUCCESS;
  };
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_COLUMN_NAME: return str(c.name);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME: return str(c.table);
    case SQL_DESC_TYPE_NAME: return str(c.typeName);
    case SQL_DESC_LOCAL_TYPE_NAME: return str(c.typeName);
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: return str("");
    case SQL_DESC_CONCISE_TYPE:
      return num(c.sqlType);
    case SQL_DESC_TYPE: return num(c.sqlType == SQL_TYPE_DATE || c.sqlType == SQL_TYPE_TIMESTAMP ? SQL_DATETIME : c.sqlType);
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH: return num(static_cast<SQLLEN>(c.size));
    case SQL_DESC_DISPLAY_SIZE:
      return num(c.sqlType == SQL_NUMERIC ? static_cast<SQLLEN>(c.size) + 2 : static_cast<SQLLEN>(std::min<SQLULEN>(c.size, 65535)));
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE: return num(c.digits);
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE: return num(c.nullable);
    case SQL_DESC_UNSIGNED: return num(c.sqlType == SQL_VARCHAR || c.sqlType == SQL_LONGVARCHAR || c.sqlType == SQL_BIT ||
                                       c.sqlType == SQL_TYPE_DATE || c.sqlType == SQL_TYPE_TIMESTAMP ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_AUTO_UNIQUE_VALUE: return num(SQL_FALSE);
    case SQL_DESC_CASE_SENSITIVE: return num(c.sqlType == SQL_VARCHAR || c.sqlType == SQL_LONGVARCHAR ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_FIXED_PREC_SCALE: return num(SQL_FALSE);
    case SQL_DESC_SEARCHABLE: return num(SQL_PRED_SEARCHABLE);
    case SQL_DESC_UPDATABLE: return num(SQL_ATTR_READWRITE_UNKNOWN);
    case SQL_DESC_NUM_PREC_RADIX: return num(c.sqlType == SQL_VARCHAR || c.sqlType == SQL_LONGVARCHAR ? 0 : 10);
    case SQL_DESC_UNNAMED: return num(c.name.empty() ? SQL_UNNAMED : SQL_NAMED);
    default: return fail(s, "HY091", "Invalid descriptor field identifier");
  }
}

}  // namespace

// ======================================================================= API

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (!output) return SQL_ERROR;
  switch (type) {
    case SQL_HANDLE_ENV: *output = new Env(); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *output = new Dbc(static_cast<Env*>(input)); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* d = static_cast<Dbc*>(input);
      if (!d->engine) return fail(d, "08003", "Connection not open");
      auto* s = new Stmt(d);
      std::lock_guard<std::mutex> lock(gHandles);
      d->statements.push_back(s);
      *output = s;
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) { return SQLAllocHandle(SQL_HANDLE_ENV, nullptr, env); }
SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) { return SQLAllocHandle(SQL_HANDLE_DBC, env, dbc); }
SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, stmt); }

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  if (!handle) return SQL_INVALID_HANDLE;
  switch (type) {
    case SQL_HANDLE_ENV: delete static_cast<Env*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: delete static_cast<Dbc*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* s = static_cast<Stmt*>(handle);
      Dbc* d = s->dbc;
      Held held(d->work);
      {
        std::lock_guard<std::mutex> lock(gHandles);
        d->statements.erase(std::remove(d->statements.begin(), d->statements.end(), s), d->statements.end());
        s->statement.reset();
        delete s;
      }
      releaseTables(d);
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return SQLFreeHandle(SQL_HANDLE_ENV, env); }
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return SQLFreeHandle(SQL_HANDLE_DBC, dbc); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  switch (option) {
    case SQL_CLOSE: closeCursor(s); return SQL_SUCCESS;
    case SQL_UNBIND: s->bindings.assign(s->bindings.size(), {}); return SQL_SUCCESS;
    case SQL_RESET_PARAMS: s->parameters.clear(); return SQL_SUCCESS;
    case SQL_DROP: return SQLFreeHandle(SQL_HANDLE_STMT, h);
    default: return fail(s, "HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) {
  Held held(stmtOf(h)->dbc->work);
  closeCursor(stmtOf(h));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  auto* e = static_cast<Env*>(h);
  if (attr == SQL_ATTR_ODBC_VERSION) e->version = static_cast<SQLINTEGER>(reinterpret_cast<std::intptr_t>(value));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  auto* e = static_cast<Env*>(h);
  if (attr == SQL_ATTR_ODBC_VERSION && value) *static_cast<SQLINTEGER*>(value) = e->version;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  std::string cs = text(in, inLength);
  std::string dsn = attribute(cs, "DSN");
  std::string dir = attribute(cs, "Database");
  if (dir.empty()) dir = attribute(cs, "DBQ");
  bool readOnly = truthy(attribute(cs, "ReadOnly")) || truthy(fromDsn(dsn, "ReadOnly"));
  SQLRETURN rc = connect(d, dsn, dir, readOnly);
  if (rc != SQL_SUCCESS) return rc;
  std::string full = dsn.empty() ? "Driver={Quillmoss Tables};Database=" + d->directory : "DSN=" + dsn + ";Database=" + d->directory;
  if (readOnly) full += ";ReadOnly=1";
  (void)putSmall(d, full, out, outCapacity, outLength);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC h, SQLHWND w, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  std::string cs = fromWide(in, inLength);
  char narrow[4096];
  SQLSMALLINT n = 0;
  SQLRETURN rc = SQLDriverConnect(h, w, reinterpret_cast<SQLCHAR*>(cs.data()), static_cast<SQLSMALLINT>(cs.size()),
                                  reinterpret_cast<SQLCHAR*>(narrow), sizeof narrow, &n, completion);
  if (SQL_SUCCEEDED(rc)) (void)putSmallW(d, std::string(narrow), out, outCapacity, outLength);
  return rc;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  std::string name = text(dsn, dsnLength);
  return connect(d, name, "", truthy(fromDsn(name, "ReadOnly")));
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC h, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                              SQLSMALLINT) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  std::string name = fromWide(dsn, dsnLength);
  return connect(d, name, "", truthy(fromDsn(name, "ReadOnly")));
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  std::lock_guard<std::mutex> lock(gHandles);
  for (Stmt* s : d->statements) s->statement.reset();
  d->engine.reset();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length) {
  Held held(static_cast<Dbc*>(h)->work);
  return getInfo(static_cast<Dbc*>(h), type, value, capacity, length, false);
}
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length) {
  Held held(static_cast<Dbc*>(h)->work);
  return getInfo(static_cast<Dbc*>(h), type, value, capacity, length, true);
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  static const SQLUSMALLINT kHave[] = {
      SQL_API_SQLALLOCHANDLE, SQL_API_SQLFREEHANDLE, SQL_API_SQLFREESTMT, SQL_API_SQLCLOSECURSOR,
      SQL_API_SQLSETENVATTR, SQL_API_SQLGETENVATTR, SQL_API_SQLDRIVERCONNECT, SQL_API_SQLCONNECT,
      SQL_API_SQLDISCONNECT, SQL_API_SQLGETINFO, SQL_API_SQLGETFUNCTIONS, SQL_API_SQLSETCONNECTATTR,
      SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETSTMTATTR, SQL_API_SQLGETSTMTATTR, SQL_API_SQLEXECDIRECT,
      SQL_API_SQLPREPARE, SQL_API_SQLEXECUTE, SQL_API_SQLBINDPARAMETER, SQL_API_SQLNUMPARAMS,
      SQL_API_SQLCANCEL, SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLROWCOUNT, SQL_API_SQLDESCRIBECOL,
      SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLBINDCOL, SQL_API_SQLFETCH, SQL_API_SQLFETCHSCROLL,
      SQL_API_SQLGETDATA, SQL_API_SQLMORERESULTS, SQL_API_SQLTABLES, SQL_API_SQLCOLUMNS,
      SQL_API_SQLSTATISTICS, SQL_API_SQLPRIMARYKEYS, SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLGETTYPEINFO, SQL_API_SQLENDTRAN,
      SQL_API_SQLGETDIAGREC, SQL_API_SQLGETDIAGFIELD, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLSETCONNECTOPTION,
      SQL_API_SQLTRANSACT, SQL_API_SQLALLOCENV, SQL_API_SQLALLOCCONNECT, SQL_API_SQLALLOCSTMT,
      SQL_API_SQLFREEENV, SQL_API_SQLFREECONNECT};
  auto has = [](SQLUSMALLINT f) { return std::find(std::begin(kHave), std::end(kHave), f) != std::end(kHave); };
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
    for (SQLUSMALLINT f : kHave) supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 0xF));
  } else if (function == SQL_API_ALL_FUNCTIONS) {
    std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
    for (SQLUSMALLINT f : kHave)
      if (f < 100) supported[f] = SQL_TRUE;
  } else {
    *supported = has(function) ? SQL_TRUE : SQL_FALSE;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  d->diags.clear();
  if (attr == SQL_ATTR_AUTOCOMMIT && reinterpret_cast<std::uintptr_t>(value) == SQL_AUTOCOMMIT_OFF) {
    // Clients that turn it off by default (pyodbc) still connect: they are
    // told that it stays on.
    info(d, "01S02", "Option value changed: transactions are not supported, every statement is committed as it runs "
                     "(autocommit stays on)");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  Held held(static_cast<Dbc*>(h)->work);
  return SQLSetConnectAttr(h, attr, value, length);
}
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC h, SQLUSMALLINT option, SQLULEN value) {
  Held held(static_cast<Dbc*>(h)->work);
  return SQLSetConnectAttr(h, option, reinterpret_cast<SQLPOINTER>(value), 0);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length) {
  Held held(static_cast<Dbc*>(h)->work);
  auto* d = static_cast<Dbc*>(h);
  switch (attr) {
    case SQL_ATTR_AUTOCOMMIT:
      if (value) *static_cast<SQLUINTEGER*>(value) = SQL_AUTOCOMMIT_ON;
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_DEAD:
      if (value) *static_cast<SQLUINTEGER*>(value) = d->engine ? SQL_CD_FALSE : SQL_CD_TRUE;
      return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
      if (value) *static_cast<SQLUINTEGER*>(value) = d->readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
      return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: {
      SQLLEN full = 0;
      SQLRETURN rc = putText(d, d->directory, value, capacity, &full);
      if (length) *length = static_cast<SQLINTEGER>(full);
      return rc;
    }
    default:
      if (value) *static_cast<SQLUINTEGER*>(value) = 0;
      return SQL_SUCCESS;
  }
}
SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length) {
  Held held(static_cast<Dbc*>(h)->work);
  if (attr == SQL_ATTR_CURRENT_CATALOG) {
    auto* d = static_cast<Dbc*>(h);
    SQLLEN full = 0;
    SQLRETURN rc = putWide(d, d->directory, value, capacity, &full, false);
    if (length) *length = static_cast<SQLINTEGER>(full);
    return rc;
  }
  return SQLGetConnectAttr(h, attr, value, capacity, length);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  auto u = reinterpret_cast<SQLULEN>(value);
  switch (attr) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE: s->rowArraySize = std::max<SQLULEN>(1, u); return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE: s->rowBindType = u; return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR: s->rowsFetched = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR: s->rowStatus = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS: s->maxRows = u; return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE:
      if (u != SQL_CURSOR_FORWARD_ONLY) {
        info(s, "01S02", "Option value changed: the cursor is forward only");
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    default: return SQL_SUCCESS;
  }
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  Held held(stmtOf(h)->dbc->work);
  return SQLSetStmtAttr(h, attr, value, length);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  SQLULEN v = 0;
  switch (attr) {
    case SQL_ATTR_ROW_ARRAY_SIZE: v = s->rowArraySize; break;
    case SQL_ATTR_ROW_BIND_TYPE: v = s->rowBindType; break;
    case SQL_ATTR_CURSOR_TYPE: v = SQL_CURSOR_FORWARD_ONLY; break;
    case SQL_ATTR_CONCURRENCY: v = SQL_CONCUR_READ_ONLY; break;
    case SQL_ATTR_MAX_ROWS: v = s->maxRows; break;
    case SQL_ATTR_ROW_NUMBER: v = s->fetched; break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      if (value) *static_cast<SQLULEN**>(value) = s->rowsFetched;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      if (value) *static_cast<SQLUSMALLINT**>(value) = s->rowStatus;
      return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      if (value) *static_cast<SQLPOINTER*>(value) = s;
      return SQL_SUCCESS;
    default: break;
  }
  if (value) *static_cast<SQLULEN*>(value) = v;
  if (length) *length = sizeof(SQLULEN);
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length) {
  Held held(stmtOf(h)->dbc->work);
  return SQLGetStmtAttr(h, attr, value, capacity, length);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* sqlText, SQLINTEGER length) {
  Held held(stmtOf(h)->dbc->work);
  return prepare(stmtOf(h), text(sqlText, length));
}
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT h, SQLWCHAR* sqlText, SQLINTEGER length) {
  Held held(stmtOf(h)->dbc->work);
  return prepare(stmtOf(h), fromWide(sqlText, length));
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
  Held held(stmtOf(h)->dbc->work);
  return execute(stmtOf(h));
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* sqlText, SQLINTEGER length) {
  Held held(stmtOf(h)->dbc->work);
  SQLRETURN rc = prepare(stmtOf(h), text(sqlText, length));
  return rc == SQL_SUCCESS ? execute(stmtOf(h)) : rc;
}
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT h, SQLWCHAR* sqlText, SQLINTEGER length) {
  Held held(stmtOf(h)->dbc->work);
  SQLRETURN rc = prepare(stmtOf(h), fromWide(sqlText, length));
  return rc == SQL_SUCCESS ? execute(stmtOf(h)) : rc;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN* indicator) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (number < 1) return fail(s, "07009", "Invalid descriptor index");
  if (ioType != SQL_PARAM_INPUT) return fail(s, "HYC00", "Only input parameters are supported");
  if (s->parameters.size() < number) s->parameters.resize(number);
  s->parameters[number - 1] = {cType, sqlType, value, bufferLength, indicator};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT h, SQLSMALLINT* count) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (count) *count = static_cast<SQLSMALLINT>(s->statement ? s->statement->parameterCount() : 0);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                   SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (!s->statement || number < 1 || number > s->statement->parameterCount())
    return fail(s, "07009", "Invalid descriptor index");
  if (type) *type = SQL_VARCHAR;
  if (size) *size = 255;
  if (digits) *digits = 0;
  if (nullable) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
  std::lock_guard<std::mutex> lock(gHandles);
  Stmt* s = stmtOf(h);
  if (s->dbc && s->dbc->engine) s->dbc->engine->interrupt();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* count) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (count) *count = static_cast<SQLSMALLINT>(s->columns.size());
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT h, SQLLEN* count) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (count) *count = s->rowCount;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT capacity,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (column < 1 || column > s->columns.size()) return fail(s, "07009", "Invalid descriptor index");
  const Column& c = s->columns[column - 1];
  if (type) *type = c.sqlType;
  if (size) *size = c.size;
  if (digits) *digits = c.digits;
  if (nullable) *nullable = c.nullable;
  return putSmall(s, c.name, name, capacity, nameLength);
}
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT h, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT capacity,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (column < 1 || column > s->columns.size()) return fail(s, "07009", "Invalid descriptor index");
  const Column& c = s->columns[column - 1];
  if (type) *type = c.sqlType == SQL_VARCHAR ? SQL_WVARCHAR : c.sqlType == SQL_LONGVARCHAR ? SQL_WLONGVARCHAR : c.sqlType;
  if (size) *size = c.size;
  if (digits) *digits = c.digits;
  if (nullable) *nullable = c.nullable;
  return putSmallW(s, c.name, name, capacity, nameLength);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER textOut,
                                  SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* number) {
  Held held(stmtOf(h)->dbc->work);
  return colAttribute(stmtOf(h), column, field, textOut, capacity, length, number, false);
}
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER textOut,
                                   SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* number) {
  Held held(stmtOf(h)->dbc->work);
  return colAttribute(stmtOf(h), column, field, textOut, capacity, length, number, true);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN length,
                             SQLLEN* indicator) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (column < 1) return fail(s, "07009", "Invalid descriptor index");
  if (s->bindings.size() < column) s->bindings.resize(column);
  s->bindings[column - 1] = {cType, target, length, indicator};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
  Held held(stmtOf(h)->dbc->work);
  return fetch(stmtOf(h));
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (orientation != SQL_FETCH_NEXT) return fail(s, "HY106", "Fetch type out of range: the cursor is forward only");
  return fetch(s);
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT h, SQLUSMALLINT orientation, SQLLEN, SQLULEN* rows, SQLUSMALLINT* status) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (orientation != SQL_FETCH_NEXT) return fail(s, "HY106", "Fetch type out of range: the cursor is forward only");
  SQLULEN* oldRows = s->rowsFetched;
  SQLUSMALLINT* oldStatus = s->rowStatus;
  s->rowsFetched = rows;
  s->rowStatus = status;
  SQLRETURN rc = fetch(s);
  s->rowsFetched = oldRows;
  s->rowStatus = oldStatus;
  return rc;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN capacity,
                             SQLLEN* indicator) {
  Held held(stmtOf(h)->dbc->work);
  Stmt* s = stmtOf(h);
  if (!s->hasCurrent) return fail(s, "24000", "Invalid cursor state: no row fetched");
  if (column < 1 || column > s->columns.size()) return fail(s, "07009", "Invalid descriptor index");
  std::size_t c = column - 1;
  if (s->getOffset.size() < s->columns.size()) {
    s->getOffset.assign(s->columns.size(), 0);
    s->getDone.assign(s->columns.size(), false);
  }
  std::size_t offset = s->getOffset[c];
  bool done = s->getDone[c];
  SQLRETURN rc = putCell(s, s->columns[c], s->current[c], cType, target, capacity, indicator, &offset, &done);
  s->getOffset[c] = offset;
  s->getDone[c] = done || rc == SQL_ERROR;
  if (s->current[c].kind == Cell::Null) s->getDone[c] = true;
  return rc;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR* cat, SQLSMALLINT catLength, SQLCHAR* schema, SQLSMALLINT schemaLength,
                            SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* types, SQLSMALLINT typesLength) {
  Held held(stmtOf(h)->dbc->work);
  return tables(stmtOf(h), text(cat, catLength), text(schema, schemaLength), text(name, nameLength),
                text(types, typesLength));
}
SQLRETURN SQL_API SQLTablesW(SQLHSTMT h, SQLWCHAR* cat, SQLSMALLINT catLength, SQLWCHAR* schema,
                             SQLSMALLINT schemaLength, SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR* types,
                             SQLSMALLINT typesLength) {
  Held held(stmtOf(h)->dbc->work);
  return tables(stmtOf(h), fromWide(cat, catLength), fromWide(schema, schemaLength), fromWide(name, nameLength),
                fromWide(types, typesLength));
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* name,
                             SQLSMALLINT nameLength, SQLCHAR* column, SQLSMALLINT columnLength) {
  Held held(stmtOf(h)->dbc->work);
  return columns(stmtOf(h), text(name, nameLength), text(column, columnLength));
}
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* name,
                              SQLSMALLINT nameLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
  Held held(stmtOf(h)->dbc->work);
  return columns(stmtOf(h), fromWide(name, nameLength), fromWide(column, columnLength));
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* name,
                                SQLSMALLINT nameLength, SQLUSMALLINT unique, SQLUSMALLINT) {
  Held held(stmtOf(h)->dbc->work);
  return statistics(stmtOf(h), text(name, nameLength), unique == SQL_INDEX_UNIQUE);
}
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* name,
                                 SQLSMALLINT nameLength, SQLUSMALLINT unique, SQLUSMALLINT) {
  Held held(stmtOf(h)->dbc->work);
  return statistics(stmtOf(h), fromWide(name, nameLength), unique == SQL_INDEX_UNIQUE);
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* name,
                                 SQLSMALLINT nameLength) {
  Held held(stmtOf(h)->dbc->work);
  return primaryKeys(stmtOf(h), text(name, nameLength));
}
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* name,
                                  SQLSMALLINT nameLength) {
  Held held(stmtOf(h)->dbc->work);
  return primaryKeys(stmtOf(h), fromWide(name, nameLength));
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT which, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT, SQLUSMALLINT) {
  Held held(stmtOf(h)->dbc->work);
  return specialColumns(stmtOf(h), which, text(name, nameLength));
}
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT h, SQLUSMALLINT which, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                     SQLWCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT, SQLUSMALLINT) {
  Held held(stmtOf(h)->dbc->work);
  return specialColumns(stmtOf(h), which, fromWide(name, nameLength));
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT type) {
  Held held(stmtOf(h)->dbc->work);
  return typeInfo(stmtOf(h), type);
}
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT h, SQLSMALLINT type) {
  Held held(stmtOf(h)->dbc->work);
  return typeInfo(stmtOf(h), type);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
  static_cast<Handle*>(h)->diags.clear();
  if (completion == SQL_ROLLBACK) {
    auto* handle = static_cast<Handle*>(h);
    return fail(handle, "HYC00",
                "Transactions are not supported: every statement is committed as it runs (autocommit only), so "
                "there is nothing to roll back");
  }
  (void)type;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  return SQLEndTran(dbc ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, dbc ? dbc : env, static_cast<SQLSMALLINT>(completion));
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT record, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length) {
  auto* handle = static_cast<Handle*>(h);
  if (!handle || record < 1 || static_cast<std::size_t>(record) > handle->diags.size()) return SQL_NO_DATA;
  const Diag& d = handle->diags[static_cast<std::size_t>(record - 1)];
  if (state) std::memcpy(state, d.state.c_str(), 6);
  if (native) *native = d.native;
  SQLLEN full = 0;
  std::vector<Diag> keep = handle->diags;  // putText may add a truncation note
  SQLRETURN rc = putText(handle, d.message, message, capacity, &full);
  handle->diags = keep;
  if (length) *length = static_cast<SQLSMALLINT>(full);
  return rc;
}
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length) {
  auto* handle = static_cast<Handle*>(h);
  if (!handle || record < 1 || static_cast<std::size_t>(record) > handle->diags.size()) return SQL_NO_DATA;
  const Diag& d = handle->diags[static_cast<std::size_t>(record - 1)];
  if (state)
    for (int i = 0; i < 6; ++i) state[i] = static_cast<SQLWCHAR>(i < 5 ? d.state[static_cast<std::size_t>(i)] : 0);
  if (native) *native = d.native;
  std::vector<Diag> keep = handle->diags;
  SQLRETURN rc = putSmallW(handle, d.message, message, capacity, length);
  handle->diags = keep;
  (void)type;
  return rc;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info,
                                  SQLSMALLINT capacity, SQLSMALLINT* length) {
  auto* handle = static_cast<Handle*>(h);
  if (!handle) return SQL_INVALID_HANDLE;
  if (field == SQL_DIAG_NUMBER) {
    if (info) *static_cast<SQLINTEGER*>(info) = static_cast<SQLINTEGER>(handle->diags.size());
    return SQL_SUCCESS;
  }
  if (field == SQL_DIAG_ROW_COUNT && handle->type == SQL_HANDLE_STMT) {
    if (info) *static_cast<SQLLEN*>(info) = static_cast<Stmt*>(handle)->rowCount;
    return SQL_SUCCESS;
  }
  if (record < 1 || static_cast<std::size_t>(record) > handle->diags.size()) return SQL_NO_DATA;
  const Diag& d = handle->diags[static_cast<std::size_t>(record - 1)];
  std::vector<Diag> keep = handle->diags;
  SQLRETURN rc = SQL_SUCCESS;
  switch (field) {
    case SQL_DIAG_SQLSTATE: rc = putSmall(handle, d.state, static_cast<SQLCHAR*>(info), capacity, length); break;
    case SQL_DIAG_MESSAGE_TEXT: rc = putSmall(handle, d.message, static_cast<SQLCHAR*>(info), capacity, length); break;
    case SQL_DIAG_NATIVE:
      if (info) *static_cast<SQLINTEGER*>(info) = d.native;
      break;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: rc = putSmall(handle, "ODBC 3.0", static_cast<SQLCHAR*>(info), capacity, length); break;
    case SQL_DIAG_SERVER_NAME:
    case SQL_DIAG_CONNECTION_NAME: rc = putSmall(handle, "", static_cast<SQLCHAR*>(info), capacity, length); break;
    default: rc = SQL_ERROR;
  }
  handle->diags = keep;
  return rc;
}

}  // extern "C"
