#include "tabula/odbc/connection.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "tabula/odbc/connection_string.h"
#include "tabula/odbc/environment.h"
#include "tabula/odbc/type_map.h"
#include "tabula/odbc/wide_text.h"

namespace tabula::odbc {

namespace {

// The detour through unsigned char is needed because std::tolower is undefined for negative
// values, which plain chars above ASCII can be.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string braced(const std::string& value) {
  // A value containing a semicolon would otherwise end early in the connection string, and outer
  // blanks would be lost: "a;b" becomes "{a;b}", while "sales" is returned as it is.
  if (value.find_first_of(";{}=") == std::string::npos && value == trimmed(value)) return value;
  return "{" + value + "}";
}

// Calendar date of a Julian day number.
void civilFromJulian(int jdn, int& y, int& m, int& d) {
  // Integer arithmetic on years that begin in March, so that the leap day falls at the end of a
  // year; mm is 0 for March and 10 for January. Day 2451545 gives a = 2483589, b = 67, c = 36465,
  // dd = 99, e = 306 and mm = 10, hence day 1, month 1, year 2000.
  int a = jdn + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int dd = (4 * c + 3) / 1461;
  int e = c - 1461 * dd / 4;
  int mm = (5 * e + 2) / 153;
  d = e - (153 * mm + 2) / 5 + 1;
  m = mm + 3 - 12 * (mm / 10);
  y = 100 * b + dd - 4800 + mm / 10;
}

constexpr std::size_t kDefaultBlockRows = 500;
constexpr std::size_t kPieceUnits = 4096;  // wide units per SQLGetData piece
// Long columns (text, memo, blob) in a block fetch: bound with room for this
// many characters (bytes), the values that do not fit read again whole.
constexpr std::size_t kLongBoundChars = 1024;
constexpr std::size_t kLongBoundBytes = 4096;

}  // namespace

// ---------------------------------------------------------------------------
// Parameter markers

std::string rewriteParameterMarkers(const std::string& sql, std::vector<std::string>& names) {
  // Turns each ?name outside quotes into a bare ? and lists the names in marker order, so names[i]
  // belongs to ODBC parameter i + 1. "a = ?x or b = ?x or c = '?y'" becomes "a = ? or b = ? or c =
  // '?y'" with the names x, x: a repeated name is listed, and later bound, once for each use.
  std::string out;
  out.reserve(sql.size());
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    // Quoted text is copied unchanged. A doubled quote inside a string closes it and opens it
    // again at once, so the scan is still inside the string afterwards.
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      out += c;
      continue;
    }
    // A ? followed by anything but a letter or underscore is copied as it is and adds no name.
    if (c == '?' && i + 1 < sql.size() &&
        (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
      std::size_t j = i + 1;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) ||
                                sql[j] == '_' || sql[j] == '.'))
        ++j;
      names.push_back(sql.substr(i + 1, j - i - 1));
      out += '?';
      // The loop's own ++i then moves to the first character after the name.
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Connecting

Result<std::unique_ptr<Connection>> Connection::driverConnect(const std::string& input,
                                                              const ConnectSettings& settings) {
  Environment& env = Environment::instance();
  if (!env.status()) return env.status();
  std::unique_ptr<Connection> conn(new Connection());
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.handle(), &conn->m_dbc))) {
    conn->m_dbc = SQL_NULL_HDBC;
    return toStatus(readDiagnostics(SQL_HANDLE_ENV, env.handle()));
  }
  conn->m_connectTimeout = settings.connectTimeout;
  conn->m_packetSize = settings.packetSize;
  if (settings.connectTimeout > 0)
    SQLSetConnectAttr(conn->m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(settings.connectTimeout)), 0);
  if (settings.packetSize > 0)
    SQLSetConnectAttr(conn->m_dbc, SQL_ATTR_PACKET_SIZE,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(settings.packetSize)), 0);

  // The driver's kind, from the string's DRIVER or its data source's driver.
  DriverKind kind = DriverKind::Other;
  if (auto driver = connectionStringValue(input, "DRIVER")) {
    kind = driverKindOf(*driver);
    if (kind == DriverKind::Other)
      for (const DriverInfo& d : env.drivers())
        if (lower(d.name) == lower(trimmed(*driver)))
          for (const std::string& a : d.attributes)
            if (kind == DriverKind::Other && lower(a).rfind("driver=", 0) == 0) kind = driverKindOf(a);
  } else if (auto dsn = connectionStringValue(input, "DSN")) {
    for (const DataSourceInfo& d : env.dataSources())
      if (lower(d.name) == lower(trimmed(*dsn))) kind = driverKindOf(d.description);
  }
  std::vector<std::string> added;
  const std::string streaming = withStreamingOptions(input, kind, &added);
  WideString in = toWide(streaming);
  // The output string can be long (PostgreSQL's lists every default). A
  // truncated one cannot be asked for again on the open connection, so
  // reconnect with a bigger buffer; some drivers leave a truncated buffer
  // unterminated, hence the zero fill and the explicit bound.
  std::size_t capacity = 4096;
  std::string output;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<SQLWCHAR> out(capacity + 1, 0);
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnectW(conn->m_dbc, nullptr, in.data(), static_cast<SQLSMALLINT>(in.size()),
                                     out.data(), static_cast<SQLSMALLINT>(capacity), &outLength,
                                     SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      OdbcError e = readDiagnostics(SQL_HANDLE_DBC, conn->m_dbc, "Connection failed");
      SQLFreeHandle(SQL_HANDLE_DBC, conn->m_dbc);
      conn->m_dbc = SQL_NULL_HDBC;
      return toStatus(e);
    }
    bool truncated = false;
    if (rc == SQL_SUCCESS_WITH_INFO) {
      OdbcError info = readDiagnostics(SQL_HANDLE_DBC, conn->m_dbc, "");
      truncated = info.sqlState == "01004";
    }
    if (static_cast<std::size_t>(std::max<SQLSMALLINT>(outLength, 0)) >= capacity) truncated = true;
    output = fromWideBuffer(out.data(), capacity);
    if (!truncated || capacity >= 16384) break;
    SQLDisconnect(conn->m_dbc);
    capacity *= 4;
  }
  conn->m_connected = true;
  // A string that names neither a driver nor a data source cannot connect
  // again (the SQLite driver drops DRIVER=): keep the one that did connect.
  auto dsn = connectionStringValue(output, "DSN");
  auto driver = connectionStringValue(output, "DRIVER");
  bool reusable = !output.empty() && ((dsn && !trimmed(*dsn).empty()) || driver);
  // The options added for streaming are not the user's: they are added again
  // at the next connection.
  conn->m_connectString = reusable ? (added.empty() ? output : withoutKeys(output, added)) : input;
  conn->readInfo();
  return conn;
}

Result<std::unique_ptr<Connection>> Connection::openDataSource(const std::string& dataSource,
                                                               const std::string& userId,
                                                               const std::string& password,
                                                               const ConnectSettings& settings) {
  // Empty credentials are left out rather than sent as blank entries: data source "sales", user
  // "u" and no password give "DSN=sales;UID=u".
  std::string cs = "DSN=" + braced(dataSource);
  if (!userId.empty()) cs += ";UID=" + braced(userId);
  if (!password.empty()) cs += ";PWD=" + braced(password);
  return driverConnect(cs, settings);
}

Result<std::unique_ptr<Connection>> Connection::openConnectString(const std::string& connectString,
                                                                  const ConnectSettings& settings) {
  return driverConnect(connectString, settings);
}

Result<std::unique_ptr<Connection>> Connection::openWithPrompt(const ConnectSettings& settings) {
  auto chosen = Environment::instance().promptForConnectString();
  // No choice and a blank choice are both reported as Cancelled, which lets a caller tell them
  // from a driver error.
  if (!chosen || trimmed(*chosen).empty())
    return Status::error(ErrorCode::Cancelled, "Connection cancelled: no data source was chosen");
  return driverConnect(*chosen, settings);
}

void Connection::readInfo() {
  SQLWCHAR name[256] = {0};
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
    m_dbmsName = fromWideBuffer(name, 256);
  SQLWCHAR quote[16] = {0};
  if (SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)))
    m_identifierQuote = fromWideBuffer(quote, 16);
  SQLUINTEGER getData = 0;
  SQLGetInfoW(m_dbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr);
  m_boundGetData = (getData & SQL_GD_BOUND) && (getData & SQL_GD_ANY_COLUMN);
  // SQLite's declared sizes are not limits, and its row sets cannot be
  // positioned to read a cut value again: fetch it row by row instead.
  m_blockFetch = (getData & SQL_GD_BLOCK) && m_boundGetData && lower(m_dbmsName) != "sqlite";
  std::string dbms = lower(m_dbmsName);
  m_takesSchema = dbms.find("mariadb") == std::string::npos && dbms.find("mysql") == std::string::npos;
  m_positionedGetData = m_takesSchema;
  // The SQLite driver's wide entry points lose every character beyond ASCII
  // in statement text and catalogue arguments; its narrow ones take UTF-8 as
  // it is.
  m_narrowText = dbms == "sqlite";
  m_lastUse = std::chrono::steady_clock::now();
}

Connection::~Connection() {
  // A handle has to be disconnected before it can be freed. Disconnecting also commits or rolls
  // back pending work. Queries of this connection must be gone by now, because they hold a
  // reference to it and own statement handles allocated on it.
  if (connected()) (void)disconnect();
  if (m_dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
}

Status Connection::fail(const OdbcError& error) {
  // Remembers the full ODBC error for later inspection and returns its shorter Status form, so a
  // failing method can report both in one return statement.
  m_lastError = error;
  return toStatus(error);
}

Status Connection::checkUsable() {
  // The idle limit has no timer of its own; it is tested when the connection is next used. With a
  // limit of 5, a call 6 minutes after the last use disconnects and returns 08003. A limit of 0
  // turns the test off.
  if (!connected()) return fail(layerError("08003", "Connection not open"));
  auto now = std::chrono::steady_clock::now();
  if (m_idleTimeout > 0 && now - m_lastUse > std::chrono::minutes(m_idleTimeout)) {
    (void)disconnect();
    return fail(layerError("08003", "Connection dropped after " + std::to_string(m_idleTimeout) +
                                        " minutes of idle time"));
  }
  // Only a successful check counts as use; wait() moves the time forward again when a statement
  // ends.
  m_lastUse = now;
  return Status::ok();
}

// ---------------------------------------------------------------------------
// Properties

Status Connection::setProperty(std::string_view name, long long value) {
  // Names match in any case. A value is stored only after it has passed its check, so a refused
  // one leaves the old setting in force.
  std::string key = lower(name);
  auto setAttr = [&](SQLINTEGER attr, SQLULEN v) -> Status {
    SQLRETURN rc = SQLSetConnectAttr(m_dbc, attr, reinterpret_cast<SQLPOINTER>(v), 0);
    if (!SQL_SUCCEEDED(rc)) return fail(readDiagnostics(SQL_HANDLE_DBC, m_dbc));
    return Status::ok();
  };
  // Seconds, minutes, bytes, milliseconds: 0 or more, and not beyond an int
  // (a larger value would wrap round to a small one).
  auto setCount = [&](int& target) -> Status {
    if (value < 0 || value > std::numeric_limits<int>::max())
      return fail(layerError("HY024", "Invalid attribute value"));
    target = static_cast<int>(value);
    return Status::ok();
  };
  if (key == "asynchronous") {
    m_asynchronous = value != 0;
    return Status::ok();
  }
  // Used in two places: newStatement() hands it to the driver, and running() measures it with its
  // own clock. 0 turns both off.
  if (key == "querytimeout") return setCount(m_queryTimeout);
  if (key == "transactions") {
    // 1 is automatic commit; 0 and 2 both select manual transactions and are stored as 2, so
    // reading the property after setting 0 gives 2.
    if (value != 0 && value != 1 && value != 2)
      return fail(layerError("HY024", "Invalid attribute value"));
    if (!connected()) return fail(layerError("08003", "Connection not open"));
    bool automatic = value == 1;
    Status s = setAttr(SQL_ATTR_AUTOCOMMIT, automatic ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
    // Recorded only once the driver has accepted the mode, because disconnect() uses this value to
    // decide whether there is a transaction to end.
    if (s) m_transactions = automatic ? 1 : 2;
    return s;
  }
  if (key == "connecttimeout") return setCount(m_connectTimeout);  // the login time-out: next connect
  if (key == "idletimeout") {
    Status s = setCount(m_idleTimeout);
    // The idle clock restarts with the new limit. Without this, setting 5 minutes on a connection
    // idle for 10 would drop it at the next call.
    if (s) m_lastUse = std::chrono::steady_clock::now();
    return s;
  }
  if (key == "packetsize") return setCount(m_packetSize);  // next connect
  if (key == "waittime") return setCount(m_waitTime);
  if (key == "disconnectrollback") {
    m_disconnectRollback = value != 0;
    return Status::ok();
  }
  if (key == "fetchsize") {
    m_fetchSize = static_cast<int>(value);
    return Status::ok();
  }
  if (key == "connectstring")
    return fail(layerError("HY092", "Property ConnectString is read-only"));
  return fail(layerError("HY092", "Unknown connection property " + std::string(name)));
}

Result<Value> Connection::property(std::string_view name) const {
  std::string key = lower(name);
  if (key == "asynchronous") return Value::logical(m_asynchronous);
  if (key == "querytimeout") return Value::integer(m_queryTimeout);
  if (key == "transactions") return Value::integer(m_transactions);
  if (key == "connecttimeout") return Value::integer(m_connectTimeout);
  if (key == "idletimeout") return Value::integer(m_idleTimeout);
  if (key == "packetsize") {
    // A size that was set is reported as set, even though it applies only from the next connect.
    // With none set, the open connection is asked for the size in use, and 0 is returned when it
    // cannot tell.
    SQLUINTEGER size = 0;
    if (connected() &&
        SQL_SUCCEEDED(SQLGetConnectAttr(m_dbc, SQL_ATTR_PACKET_SIZE, &size, sizeof size, nullptr)) &&
        m_packetSize == 0)
      return Value::integer(size);
    return Value::integer(m_packetSize);
  }
  if (key == "waittime") return Value::integer(m_waitTime);
  if (key == "disconnectrollback") return Value::logical(m_disconnectRollback);
  if (key == "fetchsize") return Value::integer(m_fetchSize);
  if (key == "connectstring") return Value::character(m_connectString);
  // Returned directly, without fail(), because this method is const and leaves m_lastError alone.
  return Status::error(ErrorCode::InvalidArgument,
                       "Unknown connection property " + std::string(name));
}

// ---------------------------------------------------------------------------
// Transactions and disconnecting

Status Connection::commit() {
  // An expired idle limit is found here, before the commit. The connection is then already closed,
  // and its pending work has ended the way disconnect() chooses.
  if (Status s = checkUsable(); !s) return s;
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT)))
    return fail(readDiagnostics(SQL_HANDLE_DBC, m_dbc));
  return Status::ok();
}

Status Connection::rollback() {
  if (Status s = checkUsable(); !s) return s;
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK)))
    return fail(readDiagnostics(SQL_HANDLE_DBC, m_dbc));
  return Status::ok();
}

Status Connection::disconnect() {
  if (!connected()) return fail(layerError("08003", "Connection not open"));
  // In manual mode the driver refuses to disconnect while a transaction is open, so it is ended
  // first: rolled back if m_disconnectRollback is set, committed otherwise. The result is not
  // looked at here; a transaction that is still open shows up as a failure of SQLDisconnect.
  if (m_transactions != 1) {
    SQLEndTran(SQL_HANDLE_DBC, m_dbc, m_disconnectRollback ? SQL_ROLLBACK : SQL_COMMIT);
  }
  SQLRETURN rc = SQLDisconnect(m_dbc);
  if (!SQL_SUCCEEDED(rc)) {
    // Read before the next call on the handle replaces the diagnostics. If the retry fails too,
    // this first error is the one reported.
    OdbcError e = readDiagnostics(SQL_HANDLE_DBC, m_dbc);
    // A pending transaction the driver would not end: roll it back and retry.
    SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    // Returning here leaves m_connected set, so the connection still counts as open and
    // disconnect() can be called again.
    if (!SQL_SUCCEEDED(SQLDisconnect(m_dbc))) return fail(e);
  }
  // The handle itself stays allocated until the destructor frees it.
  m_connected = false;
  return Status::ok();
}

// ---------------------------------------------------------------------------
// Statements

Result<SQLHSTMT> Connection::newStatement() {
  // The caller owns the returned handle until it passes it to a Query, whose destructor then frees
  // it.
  if (Status s = checkUsable(); !s) return s;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)))
    return fail(readDiagnostics(SQL_HANDLE_DBC, m_dbc));
  // The result is not checked, since running() applies the same limit independently of the driver.
  if (m_queryTimeout > 0)
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_queryTimeout)), 0);
  return stmt;
}

Status Connection::bindParameters(Query& query, SQLHSTMT stmt, const std::vector<std::string>& names,
                                  const ParameterLookup& parameters) {
  // Sized once, before the first bind: the driver keeps the addresses of each data buffer and
  // indicator and reads them only at execution, so growing the vector later would leave it with
  // stale pointers. The Query owns them because the worker executes after this method has
  // returned.
  query.m_parameters.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The lookup runs once per marker, in order. A missing lookup function and an unknown name
    // both end in 07002, which leaves the statement unexecuted.
    std::optional<Value> v;
    if (parameters) v = parameters(names[i]);
    if (!v) return fail(layerError("07002", "Variable '" + names[i] + "' is not found"));
    auto& p = query.m_parameters[i];
    // The starting values fit short text; the other cases override what differs. A size of 1 stays
    // in place for Logical and Null.
    SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR;
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    switch (v->type()) {
      case ValueType::Character: {
        WideString w = toWide(v->text());
        // The buffer includes the terminating zero, the indicator does not: with two-byte units,
        // "ab" takes 6 bytes and has an indicator of 4.
        p.data.resize((w.size() + 1) * sizeof(SQLWCHAR));
        std::memcpy(p.data.data(), w.c_str(), p.data.size());
        p.indicator = static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
        // Empty text still gets a size of 1, because a column size of 0 can be refused as an
        // invalid precision.
        size = std::max<SQLULEN>(w.size(), 1);
        if (w.size() > 4000) sqlType = SQL_WLONGVARCHAR;
        break;
      }
      case ValueType::Numeric: {
        const Numeric& n = v->numeric();
        // The bound lies just under 2 to the power of 63, about 9.223e18, so the conversion to 64
        // bits cannot overflow. A whole number of 9.3e18 goes as a double instead, as do all
        // numbers of another kind.
        if (n.kind == NumericKind::Integer && std::abs(n.value) < 9.2e18) {
          auto i64 = static_cast<std::int64_t>(n.value);
          p.data.resize(sizeof i64);
          std::memcpy(p.data.data(), &i64, sizeof i64);
          cType = SQL_C_SBIGINT;
          sqlType = SQL_BIGINT;
          size = 19;
        } else {
          double d = n.value;
          p.data.resize(sizeof d);
          std::memcpy(p.data.data(), &d, sizeof d);
          cType = SQL_C_DOUBLE;
          sqlType = SQL_DOUBLE;
          size = 15;
        }
        p.indicator = 0;
        break;
      }
      case ValueType::Date: {
        SQL_DATE_STRUCT d{};
        int y, m, dd;
        civilFromJulian(v->dateValue().jdn, y, m, dd);
        d.year = static_cast<SQLSMALLINT>(y);
        d.month = static_cast<SQLUSMALLINT>(m);
        d.day = static_cast<SQLUSMALLINT>(dd);
        p.data.resize(sizeof d);
        std::memcpy(p.data.data(), &d, sizeof d);
        // An empty date is sent as NULL. The fields filled in above are then ignored by the
        // driver.
        p.indicator = v->dateValue().isEmpty() ? SQL_NULL_DATA : 0;
        cType = SQL_C_DATE;
        sqlType = SQL_DATE;
        size = 10;
        break;
      }
      case ValueType::DateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        int y, m, dd;
        auto dt = v->dateTimeValue();
        civilFromJulian(dt.jdn, y, m, dd);
        t.year = static_cast<SQLSMALLINT>(y);
        t.month = static_cast<SQLUSMALLINT>(m);
        t.day = static_cast<SQLUSMALLINT>(dd);
        // Splits the milliseconds since midnight: 45296000 gives hour 12, minute 754 % 60 = 34 and
        // second 45296 % 60 = 56.
        t.hour = static_cast<SQLUSMALLINT>(dt.msec / 3600000);
        t.minute = static_cast<SQLUSMALLINT>(dt.msec / 60000 % 60);
        t.second = static_cast<SQLUSMALLINT>(dt.msec / 1000 % 60);
        p.data.resize(sizeof t);
        std::memcpy(p.data.data(), &t, sizeof t);
        p.indicator = dt.isEmpty() ? SQL_NULL_DATA : 0;
        cType = SQL_C_TIMESTAMP;
        sqlType = SQL_TIMESTAMP;
        size = 19;
        break;
      }
      case ValueType::Logical: {
        unsigned char b = v->boolean() ? 1 : 0;
        p.data.assign(1, static_cast<char>(b));
        p.indicator = 0;
        cType = SQL_C_BIT;
        sqlType = SQL_BIT;
        break;
      }
      case ValueType::Binary: {
        p.data.assign(v->bytes().begin(), v->bytes().end());
        // One dummy byte gives the driver a real buffer address for an empty value; the indicator
        // of 0 still says that the value has no bytes.
        if (p.data.empty()) p.data.push_back(0);
        p.indicator = static_cast<SQLLEN>(v->bytes().size());
        cType = SQL_C_BINARY;
        sqlType = SQL_VARBINARY;
        size = std::max<SQLULEN>(v->bytes().size(), 1);
        break;
      }
      // A Null value carries no type of its own here, so it goes out as a NULL of type VARCHAR.
      // The two zero bytes only provide a buffer.
      case ValueType::Null:
        p.data.assign(2, 0);
        p.indicator = SQL_NULL_DATA;
        cType = SQL_C_CHAR;
        sqlType = SQL_VARCHAR;
        break;
    }
    // ODBC numbers parameters from 1. The call stores the addresses of the data and the indicator,
    // not their contents.
    SQLRETURN rc = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType,
                                    sqlType, size, digits, p.data.data(),
                                    static_cast<SQLLEN>(p.data.size()), &p.indicator);
    if (!SQL_SUCCEEDED(rc)) return fail(readDiagnostics(SQL_HANDLE_STMT, stmt));
  }
  return Status::ok();
}

Result<std::unique_ptr<Query>> Connection::prepare(const std::string& sql,
                                                   const ParameterLookup& parameters) {
  auto stmt = newStatement();
  if (!stmt) return stmt.status();
  std::vector<std::string> names;
  std::string text = rewriteParameterMarkers(sql, names);
  // The text is handed over during this call, so a local string is enough here, unlike in
  // execute(). The length is in bytes for the narrow call and in wide units for the other.
  SQLRETURN rc;
  if (m_narrowText) {
    rc = SQLPrepare(*stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
  } else {
    WideString wide = toWide(text);
    rc = SQLPrepareW(*stmt, wide.data(), static_cast<SQLINTEGER>(wide.size()));
  }
  if (!SQL_SUCCEEDED(rc)) {
    // No Query owns the handle yet, so it is freed by hand, after its diagnostics have been read.
    Status s = fail(readDiagnostics(SQL_HANDLE_STMT, *stmt));
    SQLFreeHandle(SQL_HANDLE_STMT, *stmt);
    return s;
  }
  // From here on the Query owns the handle, and a failed bind releases it through the Query's
  // destructor. Its executor runs only when the caller starts the query.
  std::unique_ptr<Query> q(new Query(*this, *stmt, [](SQLHSTMT h) { return SQLExecute(h); }));
  if (Status s = bindParameters(*q, *stmt, names, parameters); !s) return s;
  return q;
}

Result<ExecOutcome> Connection::runNow(std::unique_ptr<Query> query, RowSink& sink) {
  // Blocks until the statement has ended, even in asynchronous mode, because wait() follows at
  // once. The query is destroyed on return, with its worker already joined.
  if (Status s = query->start(sink); !s) return s;
  return query->wait();
}

Result<ExecOutcome> Connection::execute(const std::string& sql, RowSink& sink,
                                        const ParameterLookup& parameters) {
  auto stmt = newStatement();
  if (!stmt) return stmt.status();
  std::vector<std::string> names;
  // Shared with the executor because the worker thread uses the text later. The shared pointer
  // also gives the lambda a non-const buffer, which the ODBC call asks for.
  auto text = std::make_shared<std::string>(rewriteParameterMarkers(sql, names));
  std::unique_ptr<Query> q;
  if (m_narrowText) {
    q.reset(new Query(*this, *stmt, [text](SQLHSTMT h) {
      return SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text->data()),
                           static_cast<SQLINTEGER>(text->size()));
    }));
  } else {
    auto wide = std::make_shared<WideString>(toWide(*text));
    q.reset(new Query(*this, *stmt, [wide](SQLHSTMT h) {
      return SQLExecDirectW(h, wide->data(), static_cast<SQLINTEGER>(wide->size()));
    }));
  }
  // The parameters are bound before the worker starts, so that the direct execution finds them in
  // place.
  if (Status s = bindParameters(*q, *stmt, names, parameters); !s) return s;
  return runNow(std::move(q), sink);
}

Result<ExecOutcome> Connection::tables(const std::string& types, RowSink& sink,
                                       const std::string& owner) {
  // A catalogue call runs through a Query like any statement, so the idle check, the time-out and
  // cancelling apply to it as well.
  auto stmt = newStatement();
  if (!stmt) return stmt.status();
  if (m_narrowText) {
    auto ntypes = std::make_shared<std::string>(types);
    auto nowner = std::make_shared<std::string>(owner);
    std::unique_ptr<Query> q(new Query(*this, *stmt, [ntypes, nowner](SQLHSTMT h) {
      // A null pointer means no restriction to the catalogue functions, whereas an empty string
      // would ask for objects that have no schema.
      auto text = [](std::string& s) { return s.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(s.data()); };
      return SQLTables(h, nullptr, 0, text(*nowner), static_cast<SQLSMALLINT>(nowner->size()), nullptr,
                       0, text(*ntypes), static_cast<SQLSMALLINT>(ntypes->size()));
    }));
    return runNow(std::move(q), sink);
  }
  auto wtypes = std::make_shared<WideString>(toWide(types));
  // The owner is blanked for servers without schemas and then goes to the driver as a null
  // pointer.
  auto wowner = std::make_shared<WideString>(toWide(m_takesSchema ? owner : std::string()));
  std::unique_ptr<Query> q(new Query(*this, *stmt, [wtypes, wowner](SQLHSTMT h) {
    return SQLTablesW(h, nullptr, 0, wowner->empty() ? nullptr : wowner->data(),
                      static_cast<SQLSMALLINT>(wowner->size()), nullptr, 0,
                      wtypes->empty() ? nullptr : wtypes->data(),
                      static_cast<SQLSMALLINT>(wtypes->size()));
  }));
  return runNow(std::move(q), sink);
}

namespace {

// Turns the driver's column catalogue into field_name/field_type/field_len/
// field_dec rows, whichever naming the driver uses (columns are read by
// position: 4 name, 5 data type, 6 type name, 7 size, 9 digits).
class NativeColumnsSink final : public RowSink {
 public:
  // Only a reference to the target is kept, so it must live until the fetch is over. begin() has
  // to come before append(), since it sets the row width that append() uses to find each row.
  explicit NativeColumnsSink(RowSink& target) : m_target(target) {}
  Status begin(const std::vector<ResultColumn>& columns) override {
    // append() reads up to row[8], so a narrower catalogue would be read past the end of its rows.
    if (columns.size() < 9)
      return Status::error(ErrorCode::Remote, "Unexpected column catalogue from the driver");
    std::vector<ResultColumn> out(4);
    out[0].name = "field_name";
    out[0].sqlType = SQL_VARCHAR;
    out[0].size = 128;
    out[1].name = "field_type";
    out[1].sqlType = SQL_VARCHAR;
    out[1].size = 1;
    out[2].name = "field_len";
    out[2].sqlType = SQL_INTEGER;
    out[3].name = "field_dec";
    out[3].sqlType = SQL_INTEGER;
    for (auto& c : out) applyNativeType(c);
    m_width = columns.size();
    return m_target.begin(out);
  }
  Status append(std::vector<Value>& cells, std::size_t rowCount) override {
    std::vector<Value> out;
    out.reserve(rowCount * 4);
    // Drivers may deliver these columns as numbers or as text; both are accepted, and anything
    // else, such as a NULL, counts as 0.
    auto number = [](const Value& v) {
      if (v.type() == ValueType::Numeric) return v.num();
      if (v.type() == ValueType::Character) return std::atof(v.text().c_str());
      return 0.0;
    };
    for (std::size_t r = 0; r < rowCount; ++r) {
      // Cells lie row after row in one flat vector. Indexes start at 0, so row[3] is catalogue
      // column 4, the name.
      const Value* row = &cells[r * m_width];
      std::string typeName = row[5].type() == ValueType::Character ? row[5].text() : "";
      // Sizes below zero are raised to 0 before the conversion, because a negative value has no
      // meaning as an unsigned size. A size of -1 is therefore mapped as 0.
      NativeType t = mapSqlType(static_cast<int>(number(row[4])),
                                static_cast<std::size_t>(std::max(0.0, number(row[6]))),
                                static_cast<int>(number(row[8])), typeName);
      out.push_back(row[3].type() == ValueType::Character ? row[3] : Value::character(""));
      out.push_back(Value::character(std::string(1, t.fieldType)));
      out.push_back(Value::integer(t.width));
      out.push_back(Value::integer(t.decimals));
    }
    return m_target.append(out, rowCount);
  }

 private:
  RowSink& m_target;
  std::size_t m_width = 0;
};

}  // namespace

Result<ExecOutcome> Connection::columns(const std::string& table, ColumnFormat format,
                                        RowSink& sink, const std::string& owner) {
  auto stmt = newStatement();
  if (!stmt) return stmt.status();
  std::unique_ptr<Query> q;
  if (m_narrowText) {
    auto ntable = std::make_shared<std::string>(table);
    auto nowner = std::make_shared<std::string>(owner);
    q.reset(new Query(*this, *stmt, [ntable, nowner](SQLHSTMT h) {
      return SQLColumns(h, nullptr, 0,
                        nowner->empty() ? nullptr : reinterpret_cast<SQLCHAR*>(nowner->data()),
                        static_cast<SQLSMALLINT>(nowner->size()),
                        reinterpret_cast<SQLCHAR*>(ntable->data()),
                        static_cast<SQLSMALLINT>(ntable->size()), nullptr, 0);
    }));
  } else {
    auto wtable = std::make_shared<WideString>(toWide(table));
    auto wowner = std::make_shared<WideString>(toWide(m_takesSchema ? owner : std::string()));
    q.reset(new Query(*this, *stmt, [wtable, wowner](SQLHSTMT h) {
      return SQLColumnsW(h, nullptr, 0, wowner->empty() ? nullptr : wowner->data(),
                         static_cast<SQLSMALLINT>(wowner->size()), wtable->data(),
                         static_cast<SQLSMALLINT>(wtable->size()), nullptr, 0);
    }));
  }
  if (format == ColumnFormat::Driver) return runNow(std::move(q), sink);
  // A local adapter is enough, since runNow() returns only after the worker has stopped using it.
  NativeColumnsSink native(sink);
  return runNow(std::move(q), native);
}

// ---------------------------------------------------------------------------
// Query

Query::Query(Connection& connection, SQLHSTMT statement, Executor executor)
    : m_connection(connection), m_stmt(statement), m_executor(std::move(executor)) {}

// The worker uses this object and its statement handle, so it is cancelled and joined before
// either goes away; destroying a thread that is still joinable would end the program. After an
// earlier wait(), both calls return without further waiting.
Query::~Query() {
  if (m_started) {
    cancel();
    (void)wait();
  }
  if (m_stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

Status Query::start(RowSink& sink) {
  // A Query runs once. The members below are set before the thread is created, so the worker sees
  // them without taking the lock.
  assert(!m_started);
  m_sink = &sink;
  m_started = true;
  m_startTime = std::chrono::steady_clock::now();
  m_phase = Phase::Executing;
  m_worker = std::thread([this] { run(); });
  if (!m_connection.asynchronous()) {
    // Synchronous: wait here, still honouring the query time-out.
    while (running()) {
      std::unique_lock lock(m_mutex);
      m_done.wait_for(lock, std::chrono::milliseconds(m_connection.waitTime()),
                      [this] { return m_finished; });
    }
  }
  // Means only that the worker was started. Whether the statement succeeded is learned from
  // wait().
  return Status::ok();
}

bool Query::running() {
  // More than a query of state: this call resends a lost cancel and applies the time-out. In
  // asynchronous mode nothing else does so until wait() is called, so the caller has to poll.
  std::unique_lock lock(m_mutex);
  if (m_finished) return false;
  // A cancel that reached the driver before it began executing is lost: send
  // it again until the statement ends.
  if (m_cancelRequested && m_phase == Phase::Executing) {
    SQLCancel(m_stmt);
    return true;
  }
  int timeout = m_connection.queryTimeout();
  // The time-out bounds the wait for the statement, not the fetch of its rows.
  if (timeout > 0 && !m_cancelRequested && m_phase == Phase::Executing &&
      std::chrono::steady_clock::now() - m_startTime > std::chrono::seconds(timeout)) {
    // cancelInternal() takes the same mutex, so holding it here would block this thread on itself.
    lock.unlock();
    cancelInternal(true);
  }
  // Still true after a cancel, because the worker has yet to notice it and finish.
  return true;
}

void Query::cancel() { cancelInternal(false); }

void Query::cancelInternal(bool timeout) {
  std::lock_guard lock(m_mutex);
  // The first request wins. A time-out that expires after a user's cancel does not change
  // m_timedOut, so the outcome names the cause that came first.
  if (m_finished || m_cancelRequested) return;
  m_cancelRequested = true;
  m_timedOut = timeout;
  // While the driver executes, SQLCancel from this thread interrupts it. While
  // the worker fetches, SQLCancel would close the cursor under it (ODBC 2
  // semantics), so the worker stops by itself after the current block.
  if (m_phase == Phase::Executing) SQLCancel(m_stmt);
}

Result<ExecOutcome> Query::wait() {
  assert(m_started);
  {
    std::unique_lock lock(m_mutex);
    while (!m_finished) {
      // Released because running() locks the mutex itself. The predicate below catches a finish
      // that falls between the two.
      lock.unlock();
      (void)running();  // enforces the time-out
      lock.lock();
      m_done.wait_for(lock, std::chrono::milliseconds(m_connection.waitTime()),
                      [this] { return m_finished; });
    }
  }
  // Joined once only, so wait() may be called again and returns the same result. After the join
  // the outcome and error can be read without the lock.
  if (!m_joined && m_worker.joinable()) {
    m_worker.join();
    m_joined = true;
  }
  // A long statement counts as use up to its end, so the idle limit is measured from here and not
  // from its start.
  m_connection.m_lastUse = std::chrono::steady_clock::now();
  if (m_failed) {
    m_connection.m_lastError = m_error;
    return toStatus(m_error);
  }
  // Being cancelled is not a failure: the caller gets an outcome with the cancelled flag set and
  // finds the reason in the connection's last error. Writing it here keeps that member off the
  // worker thread.
  if (m_outcome.cancelled) m_connection.m_lastError = m_error;
  return m_outcome;
}

void Query::run() {
  // Built locally and published under the lock at the very end, so other threads do not see a
  // half-filled outcome.
  ExecOutcome outcome;
  // Runs without the mutex, since it can block for as long as the statement takes and a cancel
  // needs the lock meanwhile.
  SQLRETURN rc = m_executor(m_stmt);
  {
    // running() and cancelInternal() test the phase and call SQLCancel under this same lock. Once
    // it is released here, they send no further SQLCancel that could close the cursor during the
    // fetch.
    std::lock_guard lock(m_mutex);
    m_phase = Phase::Fetching;
  }
  Status status;
  if (m_cancelRequested) {
    outcome.cancelled = true;
    outcome.timedOut = m_timedOut;
    m_error = m_timedOut ? layerError("HYT00", "Query timeout expired")
                         : readDiagnostics(SQL_HANDLE_STMT, m_stmt, "Operation canceled");
    if (SQL_SUCCEEDED(rc)) {
      // The statement finished before the cancel reached it: keep its rows.
      SQLSMALLINT columns = 0;
      SQLNumResultCols(m_stmt, &columns);
      if (columns > 0) status = fetchAll(*m_sink, outcome);
      outcome.cancelled = true;
    }
  } else if (rc == SQL_NO_DATA) {
    // ODBC 3 returns SQL_NO_DATA for a searched update or delete that touched no rows, which is a
    // success with a count of 0.
    outcome.rowsAffected = 0;
  } else if (!SQL_SUCCEEDED(rc) && rc != SQL_NEED_DATA) {
    m_error = readDiagnostics(SQL_HANDLE_STMT, m_stmt, "Statement failed");
    m_failed = true;
  } else {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &columns))) {
      m_error = readDiagnostics(SQL_HANDLE_STMT, m_stmt);
      m_failed = true;
    } else if (columns == 0) {
      // No result columns means that the statement returned no rows, so the affected count is
      // taken instead. It stays -1 when the driver cannot tell.
      SQLLEN count = -1;
      SQLRowCount(m_stmt, &count);
      outcome.rowsAffected = count;
    } else {
      status = fetchAll(*m_sink, outcome);
      // fetchAll() ends normally when it sees a cancel, so the flag is tested again here. The
      // error is made up by this layer because no SQLCancel was sent in this phase and the driver
      // has nothing to report.
      if (m_cancelRequested) {
        outcome.cancelled = true;
        outcome.timedOut = m_timedOut;
        m_error = m_timedOut ? layerError("HYT00", "Query timeout expired")
                             : layerError("HY008", "Operation canceled");
      }
    }
  }
  // Reached when the fetch returned an error. If m_error is still empty, the error came from the
  // sink and not from the driver, so it is wrapped as HY000; a driver error keeps its own state.
  if (!status && !m_failed) {
    m_failed = true;
    if (m_error.empty()) m_error = layerError("HY000", status.message(), status.number());
  }
  // Closes the cursor and drops the bindings. The column buffers were locals of fetchAll() and no
  // longer exist, so the driver must not keep their addresses.
  SQLFreeStmt(m_stmt, SQL_CLOSE);
  SQLFreeStmt(m_stmt, SQL_UNBIND);
  SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
  // The flag is set under the lock that waiters hold while testing it, so the notification cannot
  // slip in between their test and their sleep.
  std::lock_guard lock(m_mutex);
  m_outcome = outcome;
  m_phase = Phase::Done;
  m_finished = true;
  m_done.notify_all();
}

namespace {

// One result column during a fetch. A bound column holds a whole row set: the value of row r
// starts at r * elementSize in buffer and its length is indicators[r]. Neither vector may be
// resized while bound, because the driver writes through their addresses.
struct ColumnReader {
  ResultColumn column;
  NativeType type;
  // When false, the value is read with getWhole() after each fetch, and buffer and indicators stay
  // unused.
  bool bound = false;
  SQLSMALLINT cType = SQL_C_WCHAR;
  std::size_t elementSize = 0;  // bytes per row in the bound buffer
  std::vector<char> buffer;
  std::vector<SQLLEN> indicators;
};

SQLSMALLINT cTypeOf(ReadAs r) {
  switch (r) {
    case ReadAs::Integer: return SQL_C_SLONG;
    case ReadAs::BigInt: return SQL_C_SBIGINT;
    case ReadAs::Double: return SQL_C_DOUBLE;
    case ReadAs::Date: return SQL_C_DATE;
    case ReadAs::Timestamp: return SQL_C_TIMESTAMP;
    case ReadAs::Bit: return SQL_C_BIT;
    case ReadAs::Binary: return SQL_C_BINARY;
    default: return SQL_C_WCHAR;
  }
}

std::size_t elementSizeOf(const ColumnReader& c) {
  switch (c.type.readAs) {
    case ReadAs::Integer: return sizeof(SQLINTEGER);
    case ReadAs::BigInt: return sizeof(SQLBIGINT);
    case ReadAs::Double: return sizeof(double);
    case ReadAs::Date: return sizeof(SQL_DATE_STRUCT);
    case ReadAs::Timestamp: return sizeof(SQL_TIMESTAMP_STRUCT);
    case ReadAs::Bit: return 1;
    case ReadAs::Binary:
      // A long value (a blob) is bound with room for a short one; longer
      // ones are read again in pieces.
      return c.type.isLong ? std::clamp<std::size_t>(c.column.size, 1, kLongBoundBytes)
                           : std::max<std::size_t>(c.column.size, 1);
    default: {
      // Two units per character leaves room for surrogate pairs.
      std::size_t chars = std::clamp<std::size_t>(c.column.size, 16, c.type.isLong ? kLongBoundChars : 4000);
      return (2 * chars + 1) * sizeof(SQLWCHAR);
    }
  }
}

Value boolFromText(const std::string& t) {
  // Only the first character decides, in either case: "True", "yes" and "1" are true, "false" and
  // "0" are not, and empty text is a NULL.
  if (t.empty()) return Value::null(ValueType::Logical);
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  return Value::logical(c == '1' || c == 't' || c == 'y');
}

Value fromBuffer(const ColumnReader& c, const char* p, SQLLEN length) {
  // The caller must have dealt with NULL and cut values already, because a negative length would
  // turn into a huge size. Fixed-size types ignore the length and are copied out with memcpy, as
  // the bytes need not be aligned for the type.
  switch (c.type.readAs) {
    case ReadAs::Integer: {
      SQLINTEGER v;
      std::memcpy(&v, p, sizeof v);
      return Value::number(v, NumericKind::Integer, c.column.width, 0);
    }
    case ReadAs::BigInt: {
      SQLBIGINT v;
      std::memcpy(&v, p, sizeof v);
      return Value::number(static_cast<double>(v), NumericKind::Float, c.column.width, 0);
    }
    case ReadAs::Double: {
      double v;
      std::memcpy(&v, p, sizeof v);
      NumericKind k = c.column.fieldType == 'B'   ? NumericKind::Double
                      : c.column.fieldType == 'Y' ? NumericKind::Currency
                                                  : NumericKind::Float;
      return Value::number(v, k, c.column.width, c.column.decimals);
    }
    case ReadAs::Date: {
      SQL_DATE_STRUCT d;
      std::memcpy(&d, p, sizeof d);
      return Value::date(Date{julianDay(d.year, d.month, d.day)});
    }
    case ReadAs::Timestamp: {
      SQL_TIMESTAMP_STRUCT t;
      std::memcpy(&t, p, sizeof t);
      // The fraction is in nanoseconds: 12:34:56 with a fraction of 789000000 gives 45296000 + 789
      // = 45296789.
      int msec = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 +
                 static_cast<int>(t.fraction / 1000000);
      return Value::dateTime(DateTime{julianDay(t.year, t.month, t.day), msec});
    }
    case ReadAs::Bit:
      return Value::logical(*p != 0);
    case ReadAs::Binary:
      return Value::binary(std::string(p, static_cast<std::size_t>(length)));
    case ReadAs::BoolText:
      // The length is in bytes and the conversion takes units. Text elements are whole multiples
      // of SQLWCHAR, so the text of every row starts on a unit boundary.
      return boolFromText(fromWide(reinterpret_cast<const SQLWCHAR*>(p),
                                   static_cast<std::size_t>(length) / sizeof(SQLWCHAR)));
    case ReadAs::Text:
    default:
      return Value::character(fromWide(reinterpret_cast<const SQLWCHAR*>(p),
                                       static_cast<std::size_t>(length) / sizeof(SQLWCHAR)));
  }
}

// Reads a whole value with SQLGetData, in pieces (text and binary) as long as
// the driver has more. Returns false on a driver error.
bool getWhole(SQLHSTMT stmt, SQLUSMALLINT index, const ColumnReader& c, Value& out) {
  if (c.type.readAs != ReadAs::Text && c.type.readAs != ReadAs::Binary &&
      c.type.readAs != ReadAs::BoolText) {
    char buffer[64];
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt, index, cTypeOf(c.type.readAs), buffer, sizeof buffer, &ind);
    if (!SQL_SUCCEEDED(rc)) return false;
    if (ind == SQL_NULL_DATA) {
      ValueType vt = c.type.readAs == ReadAs::Date        ? ValueType::Date
                     : c.type.readAs == ReadAs::Timestamp ? ValueType::DateTime
                     : c.type.readAs == ReadAs::Bit       ? ValueType::Logical
                                                          : ValueType::Numeric;
      out = Value::null(vt);
    } else {
      out = fromBuffer(c, buffer, ind);
    }
    return true;
  }
  bool binary = c.type.readAs == ReadAs::Binary;
  SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
  const std::size_t terminator = binary ? 0 : sizeof(SQLWCHAR);
  std::string bytes;
  // The first piece goes to a buffer kept per fetching thread (a long
  // column is read value by value, and most values fit it: converted in
  // place). A longer value is read on into one string that grows: the rest
  // at once when the driver says how long it is, else twice as much as read
  // so far, each piece read straight to its place. Pieces of a fixed size
  // would cost some drivers (SQLite's converts the whole rest of the value at
  // every call) a time that grows with the square of the length.
  thread_local std::vector<char> piece(kPieceUnits * sizeof(SQLWCHAR) + sizeof(SQLWCHAR));
  std::size_t whole = 0;  // units of a value the first piece held whole: converted in place
  std::size_t have = 0;   // bytes of the value in `bytes`
  for (bool first = true;; first = false) {
    SQLLEN ind = 0;
    char* to = piece.data();
    std::size_t room = piece.size() - terminator;
    if (!first) {
      to = bytes.data() + have;
      room = bytes.size() - have - terminator;
    }
    SQLRETURN rc = SQLGetData(stmt, index, cType, to, static_cast<SQLLEN>(room + terminator), &ind);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return false;
    if (ind == SQL_NULL_DATA) {
      out = Value::null(binary ? ValueType::Binary
                               : (c.type.readAs == ReadAs::BoolText ? ValueType::Logical
                                                                    : ValueType::Character));
      return true;
    }
    const bool known = ind != SQL_NO_TOTAL;
    std::size_t got = (!known || static_cast<std::size_t>(ind) > room) ? room : static_cast<std::size_t>(ind);
    if (!binary) got -= got % sizeof(SQLWCHAR);
    if (first && rc == SQL_SUCCESS && !binary) {
      whole = got / sizeof(SQLWCHAR);
      break;
    }
    if (first) {
      bytes.assign(piece.data(), got);
      have = got;
    } else {
      have += got;
    }
    if (rc == SQL_SUCCESS) break;
    // More to come: room for all of it when its length is known.
    std::size_t rest = known && static_cast<std::size_t>(ind) > got ? static_cast<std::size_t>(ind) - got
                                                                     : std::max<std::size_t>(have, room);
    if (!binary) rest += rest % sizeof(SQLWCHAR);
    bytes.resize(have + rest + terminator);
  }
  if (!bytes.empty() || have) bytes.resize(have);
  if (binary) {
    out = Value::binary(std::move(bytes));
  } else {
    std::string text = bytes.empty()
                           ? fromWide(reinterpret_cast<const SQLWCHAR*>(piece.data()), whole)
                           : fromWide(reinterpret_cast<const SQLWCHAR*>(bytes.data()), bytes.size() / sizeof(SQLWCHAR));
    out = c.type.readAs == ReadAs::BoolText ? boolFromText(text) : Value::character(std::move(text));
  }
  return true;
}

// Gives a NULL from a bound column the type that belongs to its field type, so that an 'N' column
// yields a Numeric NULL instead of an untyped one.
ValueType nullTypeOf(const ColumnReader& c) {
  switch (c.column.fieldType) {
    case 'N': case 'I': case 'B': case 'Y': return ValueType::Numeric;
    case 'D': return ValueType::Date;
    case 'T': return ValueType::DateTime;
    case 'L': return ValueType::Logical;
    case 'Q': case 'W': return ValueType::Binary;
    default: return ValueType::Character;
  }
}

}  // namespace

Status Query::fetchAll(RowSink& sink, ExecOutcome& outcome) {
  SQLSMALLINT count = 0;
  SQLNumResultCols(m_stmt, &count);
  std::vector<ColumnReader> readers(static_cast<std::size_t>(count));
  std::vector<ResultColumn> columns;
  bool anyLong = false;
  for (SQLSMALLINT i = 0; i < count; ++i) {
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ResultColumn col;
    SQLRETURN described;
    if (m_connection.m_narrowText) {
      // UTF-8 as the driver holds it (its wide form garbles non-ASCII names).
      SQLCHAR name[1024] = {0};
      described = SQLDescribeCol(m_stmt, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name - 1,
                                 &nameLength, &type, &size, &digits, &nullable);
      col.name = reinterpret_cast<const char*>(name);
    } else {
      SQLWCHAR name[512] = {0};
      described = SQLDescribeColW(m_stmt, static_cast<SQLUSMALLINT>(i + 1), name, 511, &nameLength,
                                  &type, &size, &digits, &nullable);
      col.name = fromWideBuffer(name, 512);
    }
    if (!SQL_SUCCEEDED(described)) {
      m_error = readDiagnostics(SQL_HANDLE_STMT, m_stmt);
      return toStatus(m_error);
    }
    col.sqlType = type;
    col.size = size;
    col.digits = digits;
    col.nullable = nullable != SQL_NO_NULLS;
    SQLWCHAR typeName[128] = {0};
    SQLSMALLINT typeNameLength = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(m_stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_TYPE_NAME,
                                       typeName, sizeof typeName, &typeNameLength, nullptr)))
      col.typeName = fromWideBuffer(typeName, 128);
    applyNativeType(col);
    ColumnReader& r = readers[static_cast<std::size_t>(i)];
    r.column = col;
    r.type = mapSqlType(col.sqlType, col.size, col.digits, col.typeName);
    if (r.type.isLong) anyLong = true;
    columns.push_back(std::move(col));
  }
  if (Status s = sink.begin(columns); !s) return s;
  outcome.hasResultSet = true;
  struct EndGuard {
    RowSink& sink;
    ~EndGuard() { sink.end(); }
  } endGuard{sink};

  const bool canBind = m_connection.m_boundGetData;
  // Long columns too: each is bound with room for a short value, and a value
  // that does not fit is read again whole from its row (SQLSetPos), so that
  // a result with a text column still comes a block at a time. The MariaDB
  // driver reads such a value from another row of the block: there a result
  // with a long column is read row by row.
  bool blockMode = m_connection.m_blockFetch && (!anyLong || m_connection.m_positionedGetData);
  std::size_t blockRows = blockMode ? kDefaultBlockRows : 1;
  if (blockMode && m_connection.m_fetchSize > 0)
    blockRows = std::clamp<std::size_t>(static_cast<std::size_t>(m_connection.m_fetchSize), 1, 5000);

  auto bindAll = [&](std::size_t rows) -> bool {
    SQLFreeStmt(m_stmt, SQL_UNBIND);
    SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0)))
      return false;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      ColumnReader& r = readers[i];
      r.bound = canBind && (!r.type.isLong || rows > 1);
      if (!r.bound) continue;
      r.cType = cTypeOf(r.type.readAs);
      r.elementSize = elementSizeOf(r);
      r.buffer.assign(r.elementSize * rows, 0);
      r.indicators.assign(rows, 0);
      if (!SQL_SUCCEEDED(SQLBindCol(m_stmt, static_cast<SQLUSMALLINT>(i + 1), r.cType, r.buffer.data(),
                                    static_cast<SQLLEN>(r.elementSize), r.indicators.data())))
        return false;
    }
    return true;
  };
  if (!bindAll(blockRows)) {
    if (blockRows == 1) {
      m_error = readDiagnostics(SQL_HANDLE_STMT, m_stmt);
      return toStatus(m_error);
    }
    blockMode = false;
    blockRows = 1;
    if (!bindAll(1)) {
      m_error = readDiagnostics(SQL_HANDLE_STMT, m_stmt);
      return toStatus(m_error);
    }
  }
  SQLULEN fetched = 0;
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);

  // Rows go to the sink in batches (several fetches of one row each in row
  // mode). A failure part-way keeps every complete row before it.
  const std::size_t width = readers.size();
  const std::size_t batchRows = std::max(blockRows, kDefaultBlockRows);
  std::vector<Value> cells;
  cells.reserve(batchRows * width);
  std::size_t pendingRows = 0;
  auto flush = [&]() -> Status {
    cells.resize(pendingRows * width);  // drops a partly read row
    Status s = pendingRows ? sink.append(cells, pendingRows) : Status::ok();
    outcome.rowsFetched += pendingRows;
    m_rowsFetched.store(outcome.rowsFetched);
    pendingRows = 0;
    cells.clear();
    return s;
  };
  auto failed = [&](OdbcError error) -> Status {
    m_error = std::move(error);
    (void)flush();
    return toStatus(m_error);
  };
  while (!m_cancelRequested) {
    fetched = 0;
    SQLRETURN rc = blockRows > 1 ? SQLFetchScroll(m_stmt, SQL_FETCH_NEXT, 0) : SQLFetch(m_stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      if (m_cancelRequested) break;
      return failed(readDiagnostics(SQL_HANDLE_STMT, m_stmt, "Fetch failed"));
    }
    std::size_t rows = blockRows > 1 ? static_cast<std::size_t>(fetched) : 1;
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t ci = 0; ci < width; ++ci) {
        ColumnReader& r = readers[ci];
        auto index = static_cast<SQLUSMALLINT>(ci + 1);
        if (!r.bound) {
          Value v;
          if (!getWhole(m_stmt, index, r, v))
            return failed(readDiagnostics(SQL_HANDLE_STMT, m_stmt, "Fetch failed"));
          cells.push_back(std::move(v));
          continue;
        }
        SQLLEN ind = r.indicators[row];
        if (ind == SQL_NULL_DATA) {
          cells.push_back(Value::null(nullTypeOf(r)));
          continue;
        }
        bool variable = r.type.readAs == ReadAs::Text || r.type.readAs == ReadAs::BoolText ||
                        r.type.readAs == ReadAs::Binary;
        std::size_t room = r.type.readAs == ReadAs::Binary ? r.elementSize
                                                           : r.elementSize - sizeof(SQLWCHAR);
        bool cut = variable && (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room);
        if (cut) {
          // The declared size was not a limit: read this value again, whole.
          bool positioned = blockRows == 1 ||
                            SQL_SUCCEEDED(SQLSetPos(m_stmt, static_cast<SQLSETPOSIROW>(row + 1),
                                                    SQL_POSITION, SQL_LOCK_NO_CHANGE));
          Value v;
          if (positioned && getWhole(m_stmt, index, r, v)) {
            cells.push_back(std::move(v));
            continue;
          }
          return failed(layerError("01004", "Data of column " + r.column.name +
                                                " was longer than the driver reported and could not be read in full"));
        }
        cells.push_back(fromBuffer(r, r.buffer.data() + row * r.elementSize, ind));
      }
      ++pendingRows;
    }
    m_rowsFetched.store(outcome.rowsFetched + pendingRows);
    if (pendingRows >= batchRows)
      if (Status s = flush(); !s) return s;
  }
  if (Status s = flush(); !s) return s;
  return Status::ok();
}

}  // namespace tabula::odbc
