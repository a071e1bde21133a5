// The test driver's ODBC entry points (narrow ones only: the driver manager
// maps the wide calls onto them). One statement answer at a time per
// statement handle, rows fetched one by one; SQLCancel from another thread
// ends a "sleep:" answer with HY008.
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

using qmtest::Answer;
using qmtest::Fixture;

// One diagnostic record: the five-character SQLSTATE, the native error number and the text that
// SQLGetDiagRec hands out.
struct Diag {
  std::string state;
  int native = 0;
  std::string message;
};

// The common start of the three handle kinds. SQLGetDiagRec and SQLGetDiagField cast the raw
// handle to Handle without looking at its type, so this part has to stay at the very beginning of
// each derived object.
struct Handle {
  SQLSMALLINT type;
  std::vector<Diag> diags;
  explicit Handle(SQLSMALLINT t) : type(t) {}
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
  SQLINTEGER version = SQL_OV_ODBC3;
};

// A connection. `fixture` is set only by a successful connect, and it owns the answers that the
// statements point into, so it has to outlive their use.
struct Dbc : Handle {
  explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
  Env* env;
  std::shared_ptr<Fixture> fixture;
  bool connected = false;
  SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
  // Set by SQLDriverConnect alone, after success. LOG and AUTOCOMMITONLY are looked up in it
  // later, so they have no effect on a connection made with SQLConnect.
  std::string connectString;
};

// A statement and its cursor. The answer is borrowed, either from the connection's fixture, from
// `tables` below or from kEmpty, and is never freed here.
struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
  Dbc* dbc;
  std::string prepared;
  const Answer* answer = nullptr;
  Answer tables;  // the table catalogue cut to the asked types
  // -1 means before the first row; SQLFetch steps it forward before reading. At or past the row
  // count the cursor is at the end, and SQLGetData refuses it.
  long row = -1;  // current row
  // Atomic because SQLCancel sets it from another thread while startAnswer or SQLFetch is waiting
  // on this statement.
  std::atomic<bool> cancel{false};
  // Addresses in the client's memory, kept as given and written to at each SQLFetch, so they must
  // stay valid until unbound or replaced.
  struct Binding {
    SQLSMALLINT cType = 0;
    SQLPOINTER target = nullptr;
    SQLLEN length = 0;
    SQLLEN* indicator = nullptr;
  };
  std::vector<Binding> bindings;
  // For each column, how far SQLGetData has read the current row's value. SQLFetch sizes it and
  // sets it back to zero for every row.
  std::vector<std::size_t> getDataOffset;
  SQLULEN* rowsFetched = nullptr;
  SQLUSMALLINT* rowStatus = nullptr;
  SQLULEN queryTimeout = 0;
  SQLULEN rowArraySize = 1;
  // Also client addresses, but read rather than written, and only when a statement is run and
  // logged: the value that counts is the one in place at execution.
  struct Parameter {
    SQLSMALLINT cType = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
  };
  std::vector<Parameter> parameters;  // by marker number - 1
};

// Adds to the list and does not clear it. Callers that want only their own records, such as
// runStatement and SQLFetch, clear the list first. The fixed SQL_ERROR result lets a caller report
// and return in one line.
SQLRETURN fail(Handle* h, const std::string& state, int native, const std::string& message) {
  h->diags.push_back({state, native, message});
  return SQL_ERROR;
}

// ODBC passes a text either with its length or as SQL_NTS for a zero-terminated one. A null
// pointer gives an empty string, which the callers treat as an argument not supplied.
std::string str(SQLCHAR* text, SQLINTEGER length) {
  if (!text) return {};
  if (length == SQL_NTS) return reinterpret_cast<char*>(text);
  return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
}

// Copies `value` into a character buffer, terminated, reporting the full length.
SQLRETURN putString(Handle* h, const std::string& value, SQLPOINTER out, SQLLEN capacity,
                    SQLLEN* length) {
  // The full length is stored before the capacity is looked at, so a call with no buffer still
  // learns how much room is needed. "ABCDEF" into 4 bytes gives "ABC", a terminator, a length of 6
  // and a 01004 record.
  if (length) *length = static_cast<SQLLEN>(value.size());
  if (!out || capacity <= 0) return SQL_SUCCESS;
  auto n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(out, value.data(), n);
  static_cast<char*>(out)[n] = 0;
  if (n < value.size()) {
    h->diags.push_back({"01004", 0, "String data, right truncated"});
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// The same for the entry points whose lengths are 16 bits wide: the length is taken in a
// full-width local first and then narrowed.
SQLRETURN putSmall(Handle* h, const std::string& value, SQLCHAR* out, SQLSMALLINT capacity,
                   SQLSMALLINT* length) {
  SQLLEN full = 0;
  SQLRETURN rc = putString(h, value, out, capacity, &full);
  if (length) *length = static_cast<SQLSMALLINT>(full);
  return rc;
}

// UTF-8 to UTF-16, for clients that ask for wide characters. The lead byte gives the sequence
// length and its own bits, and each following byte adds six. E2 82 AC becomes the single unit
// 20AC.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0xF0) { cp = b & 0x07; len = 4; }
    else if (b >= 0xE0) { cp = b & 0x0F; len = 3; }
    else if (b >= 0xC0) { cp = b & 0x1F; len = 2; }
    // The second condition stops at the end of the string, so a sequence cut short does not read
    // beyond it.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // Above FFFF a character takes two units. For 1F600 the rest is F600: its upper ten bits
      // give D83D, its lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Fixtures hold binary values as hex digits, two to a byte: "4A6F" gives the bytes of "Jo". A
// single digit left at the end is ignored.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

bool isBinaryType(int t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// Writes one value, converted to `cType`, from `offset` on (pieces of long
// text and binary). Advances `offset`.
SQLRETURN putValue(Stmt* s, int sqlType, const std::optional<std::string>& value, SQLSMALLINT cType,
                   SQLPOINTER target, SQLLEN capacity, SQLLEN* indicator, std::size_t* offset) {
  // NULL has no bytes of its own and can be told only through the indicator, hence the 22002 error
  // when the client gave none. The target is left as it was.
  if (!value) {
    if (!indicator) return fail(s, "22002", 0, "Indicator variable required but not supplied");
    *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  const std::string& v = *value;
  // The default type is text for everything but binary columns, numbers and dates included, since
  // the fixture keeps its values as text.
  if (cType == SQL_C_DEFAULT) cType = isBinaryType(sqlType) ? SQL_C_BINARY : SQL_C_CHAR;
  // Shared by the text and binary types. `unit` is the character size in bytes, and `offset` is
  // null for bound columns, which start at zero on each fetch. "abcdef" read through a 4-byte text
  // buffer gives "abc" with 01004 and indicator 6, then "def" with success and indicator 3, then
  // SQL_NO_DATA.
  auto piece = [&](const char* data, std::size_t bytes, std::size_t unit, bool terminate) -> SQLRETURN {
    std::size_t start = offset ? *offset : 0;
    // The test for start > 0 lets the first read of an empty value through; without it such a
    // value would look already consumed.
    if (offset && start > 0 && start >= bytes) return SQL_NO_DATA;
    std::size_t left = bytes - start;
    // The indicator tells what was left before this piece, not what was copied, so a client can
    // size its next buffer from it.
    if (indicator) *indicator = static_cast<SQLLEN>(left);
    std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    // Room for the terminator is taken off first, then the rest is rounded down to whole
    // characters. A 7-byte wide buffer has 5 bytes left, so 4 are used: two units and no half of a
    // third.
    if (terminate) room = room >= unit ? room - unit : 0;
    room -= room % unit;
    std::size_t n = std::min(left, room);
    if (target && n) std::memcpy(target, data + start, n);
    if (target && terminate && capacity >= static_cast<SQLLEN>(unit))
      std::memset(static_cast<char*>(target) + n, 0, unit);
    if (offset) *offset = start + n;
    if (n < left) {
      s->diags.push_back({"01004", 0, "String data, right truncated"});
      return SQL_SUCCESS_WITH_INFO;
    }
    if (offset && bytes == 0) *offset = 1;  // an empty value is read once
    return SQL_SUCCESS;
  };
  switch (cType) {
    case SQL_C_CHAR: {
      std::string text = v;
      return piece(text.data(), text.size(), 1, true);
    }
    case SQL_C_WCHAR: {
      std::u16string w = utf16(v);
      return piece(reinterpret_cast<const char*>(w.data()), w.size() * 2, 2, true);
    }
    case SQL_C_BINARY: {
      // Only columns of a binary type are hex in the fixture. Any other column asked for as binary
      // gives the bytes of its text.
      std::string bytes = isBinaryType(sqlType) ? fromHex(v) : v;
      return piece(bytes.data(), bytes.size(), 1, false);
    }
    case SQL_C_SLONG: case SQL_C_LONG: {
      SQLINTEGER i = static_cast<SQLINTEGER>(std::stol(v));
      std::memcpy(target, &i, sizeof i);
      if (indicator) *indicator = sizeof i;
      return SQL_SUCCESS;
    }
    case SQL_C_SBIGINT: {
      SQLBIGINT i = std::stoll(v);
      std::memcpy(target, &i, sizeof i);
      if (indicator) *indicator = sizeof i;
      return SQL_SUCCESS;
    }
    case SQL_C_DOUBLE: {
      double d = std::stod(v);
      std::memcpy(target, &d, sizeof d);
      if (indicator) *indicator = sizeof d;
      return SQL_SUCCESS;
    }
    case SQL_C_BIT: {
      // Several spellings of true are accepted; every other text, an empty one included, gives 0.
      unsigned char b = (v == "1" || v == "t" || v == "T" || v == "true") ? 1 : 0;
      std::memcpy(target, &b, 1);
      if (indicator) *indicator = 1;
      return SQL_SUCCESS;
    }
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
      SQL_DATE_STRUCT d{};
      // All three parts are needed. The structure is filled locally and copied only after the
      // check, so a bad date leaves the client's buffer alone.
      if (std::sscanf(v.c_str(), "%hd-%hu-%hu", &d.year, &d.month, &d.day) != 3)
        return fail(s, "22018", 0, "Invalid date: " + v);
      std::memcpy(target, &d, sizeof d);
      if (indicator) *indicator = sizeof d;
      return SQL_SUCCESS;
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT t{};
      int n = std::sscanf(v.c_str(), "%hd-%hu-%hu %hu:%hu:%hu", &t.year, &t.month, &t.day, &t.hour,
                          &t.minute, &t.second);
      // A date alone is enough: "2024-05-06" matches three parts and leaves the time at zero from
      // the initialisation. A fraction of a second is not read.
      if (n < 3) return fail(s, "22018", 0, "Invalid timestamp: " + v);
      std::memcpy(target, &t, sizeof t);
      if (indicator) *indicator = sizeof t;
      return SQL_SUCCESS;
    }
    default:
      return fail(s, "HY003", 0, "Program type out of range");
  }
}

// Makes `a` the current answer, with the cursor before its first row. The old answer is dropped
// first, so after an error or a cancel the statement has no result and SQLFetch reports 24000.
SQLRETURN startAnswer(Stmt* s, const Answer* a) {
  s->answer = nullptr;
  s->row = -1;
  // A cancel that came before this point belongs to an earlier run and must not end the new one.
  s->cancel = false;
  if (a->sleepSeconds > 0) {
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long>(a->sleepSeconds * 1000));
    // Waits in 5 ms steps instead of one long sleep so that a cancel is noticed quickly. With
    // sleepSeconds at 0.25 the deadline is 250 ms away.
    while (std::chrono::steady_clock::now() < end) {
      if (s->cancel) return fail(s, "HY008", 0, "[Quillmoss Test]Operation canceled");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Tested after the wait, so an answer can be both slow and failing.
  if (a->hasError) return fail(s, a->errorState, a->errorNative, a->errorMessage);
  s->answer = a;
  return SQL_SUCCESS;
}

// Finds a key in "KEY=value;KEY=value" without regard to case. The first match wins, and an absent
// key gives the same empty string as an empty value. "DSN={My Source}" gives "My Source".
std::string valueOf(const std::string& cs, const std::string& key) {
  std::size_t i = 0;
  while (i < cs.size()) {
    auto end = cs.find(';', i);
    if (end == std::string::npos) end = cs.size();
    std::string part = cs.substr(i, end - i);
    auto eq = part.find('=');
    if (eq != std::string::npos) {
      std::string k = part.substr(0, eq);
      while (!k.empty() && k.front() == ' ') k.erase(0, 1);
      while (!k.empty() && k.back() == ' ') k.pop_back();
      if (strcasecmp(k.c_str(), key.c_str()) == 0) {
        std::string v = part.substr(eq + 1);
        // Braces are taken off only as a pair around the whole value.
        if (v.size() >= 2 && v.front() == '{' && v.back() == '}') v = v.substr(1, v.size() - 2);
        return v;
      }
    }
    // Moves past the semicolon. After the last part `end` is the string's size, so this also ends
    // the loop.
    i = end + 1;
  }
  return {};
}

// A bound parameter's value as text (character types; others by their C type).
std::string parameterText(const Stmt::Parameter& p) {
  if (!p.value) return "NULL";
  // Without an indicator the text is taken as zero-terminated, as if SQL_NTS had been given.
  const SQLLEN n = p.indicator ? *p.indicator : SQL_NTS;
  if (n == SQL_NULL_DATA) return "NULL";
  if (p.cType == SQL_C_CHAR) {
    const char* c = static_cast<const char*>(p.value);
    return n == SQL_NTS ? std::string(c) : std::string(c, static_cast<std::size_t>(n));
  }
  if (p.cType == SQL_C_WCHAR) {
    // UTF-16 as the client sends it; the fixtures hold ASCII names.
    const auto* w = static_cast<const SQLWCHAR*>(p.value);
    std::string out;
    // The indicator counts bytes, the loop counts units: 6 bytes are 3 two-byte units. For SQL_NTS
    // the limit is set out of reach and the zero unit ends the loop.
    const std::size_t count = n == SQL_NTS ? SIZE_MAX : static_cast<std::size_t>(n) / sizeof(SQLWCHAR);
    for (std::size_t i = 0; i < count && w[i]; ++i) out += w[i] < 128 ? static_cast<char>(w[i]) : '?';
    return out;
  }
  return "<c type " + std::to_string(p.cType) + ">";
}

void logStatement(Stmt* s, const std::string& text) {
  // Logging is on only when the connection string has LOG=path.
  const std::string path = valueOf(s->dbc->connectString, "LOG");
  if (path.empty()) return;
  // Opened for appending and closed again for every statement, so a test can read the lines
  // written so far while the connection is still open.
  std::ofstream log(path, std::ios::app);
  log << text;
  if (!s->parameters.empty()) {
    log << " <- ";
    // Values are joined by a bar after the text: a statement with two bound parameters logs as
    // "text <- first|second".
    for (std::size_t i = 0; i < s->parameters.size(); ++i) log << (i ? "|" : "") << parameterText(s->parameters[i]);
  }
  log << "\n";
}

// The common path of SQLExecDirect and SQLExecute. It needs a connected handle, because the
// fixture is used without a check. The text is logged before the lookup, so statements without an
// answer appear in the log as well.
SQLRETURN runStatement(Stmt* s, const std::string& text) {
  s->diags.clear();
  logStatement(s, text);
  auto& exact = s->dbc->fixture->exactStatements;
  // Exact entries come first, so a fixture can give one particular spelling its own answer while
  // other spellings share the entry found through normalizeStatement.
  if (auto e = exact.find(qmtest::normalizeExact(text)); e != exact.end()) return startAnswer(s, &e->second);
  auto& st = s->dbc->fixture->statements;
  auto it = st.find(qmtest::normalizeStatement(text));
  if (it == st.end())
    return fail(s, "42000", 0, "[Quillmoss Test]No fixture answer for: " + text);
  return startAnswer(s, &it->second);
}

// The answer to SQLTables when the fixture has no table list. It lives as long as the driver is
// loaded, so a statement may point to it at any time.
const Answer kEmpty{};

// The types argument of SQLTables as drivers read it ("'TABLE', 'VIEW'" or
// "TABLE,VIEW"), upper-cased; nothing for every type (empty or "%").
std::vector<std::string> tableTypes(const std::string& text) {
  std::vector<std::string> types;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    std::string t;
    for (char c : item)
      if (c != '\'') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // For an item of blanks alone the search finds nothing and this erases it all. The next line
    // then starts at 0 on an empty string, and the item is skipped.
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    // One "%" cancels the whole list, types already collected included, because the caller takes
    // an empty list as no filter.
    if (t == "%") return {};
    if (!t.empty()) types.push_back(t);
  }
  return types;
}

}  // namespace

extern "C" {

// The parent is kept as a plain pointer with no count of its users, so a connection has to be
// freed before its environment and a statement before its connection.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  switch (type) {
    case SQL_HANDLE_ENV: *output = new Env(); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *output = new Dbc(static_cast<Env*>(input)); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: *output = new Stmt(static_cast<Dbc*>(input)); return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

// Handle has no virtual destructor, so each kind must be deleted through its own type; `type` has
// to be the one the handle was allocated with.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: delete static_cast<Env*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: delete static_cast<Dbc*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: delete static_cast<Stmt*>(handle); return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
  auto* s = static_cast<Stmt*>(h);
  // Closing drops the answer but keeps the prepared text, the bindings and the parameters, so the
  // statement can be executed again.
  if (option == SQL_CLOSE) { s->answer = nullptr; s->row = -1; }
  if (option == SQL_UNBIND) s->bindings.clear();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); }

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  if (attr == SQL_ATTR_ODBC_VERSION)
    static_cast<Env*>(h)->version = static_cast<SQLINTEGER>(reinterpret_cast<SQLLEN>(value));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (attr == SQL_ATTR_ODBC_VERSION && value) *static_cast<SQLINTEGER*>(value) = static_cast<Env*>(h)->version;
  return SQL_SUCCESS;
}

// Shared by both ways of connecting. The fixture file is read anew for each connection, and `d`
// receives it only when every check has passed.
static SQLRETURN connectWith(Dbc* d, const std::string& fixturePath, const std::string& password) {
  d->diags.clear();
  if (fixturePath.empty()) return fail(d, "08001", 0, "[Quillmoss Test]No FIXTURE= given");
  std::string error;
  auto f = qmtest::loadFixture(fixturePath, error);
  if (!f) return fail(d, "08001", 0, "[Quillmoss Test]" + error);
  // The fixture's connect error has two roles. With a password set it is what a wrong password
  // gets, and the right one connects; without a password it makes every attempt fail, which is the
  // test further down.
  if (f->password && password != *f->password) {
    if (f->connect.hasError) {
      // Some drivers quote what they were given: "{PWD}" is the password tried.
      std::string message = f->connect.errorMessage;
      for (auto at = message.find("{PWD}"); at != std::string::npos; at = message.find("{PWD}"))
        message.replace(at, 5, password);
      return fail(d, f->connect.errorState, f->connect.errorNative, message);
    }
    return fail(d, "28000", 0, "[Quillmoss Test]Login failed");
  }
  if (!f->password && f->connect.hasError)
    return fail(d, f->connect.errorState, f->connect.errorNative, f->connect.errorMessage);
  d->fixture = std::make_shared<Fixture>(std::move(*f));
  d->connected = true;
  return SQL_SUCCESS;
}


SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT) {
  auto* d = static_cast<Dbc*>(h);
  std::string cs = str(in, inLength);
  std::string fixture = valueOf(cs, "FIXTURE");
  // FIXTURE= in the string wins over the data source. If neither gives a path, connectWith reports
  // 08001.
  if (fixture.empty()) {
    // A data source: its Fixture= entry in odbc.ini.
    std::string dsn = valueOf(cs, "DSN");
    char buffer[1024] = {0};
    if (!dsn.empty())
      SQLGetPrivateProfileString(dsn.c_str(), "Fixture", "", buffer, sizeof buffer, "odbc.ini");
    fixture = buffer;
  }
  SQLRETURN rc = connectWith(d, fixture, valueOf(cs, "PWD"));
  if (!SQL_SUCCEEDED(rc)) return rc;
  // Kept only after success, and in full, so that later calls can look up further keys in it.
  d->connectString = cs;
  if (d->fixture->output) {
    // The string a driver hands back, the password in it as given.
    std::string output = *d->fixture->output;
    const std::string token = "{PWD}";
    for (auto at = output.find(token); at != std::string::npos; at = output.find(token))
      output.replace(at, token.size(), valueOf(cs, "PWD"));
    return putSmall(d, output, out, outCapacity, outLength);
  }
  return putSmall(d, cs, out, outCapacity, outLength);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR* pwd, SQLSMALLINT pwdLength) {
  auto* d = static_cast<Dbc*>(h);
  char buffer[1024] = {0};
  std::string name = str(dsn, dsnLength);
  // A name without a Fixture entry leaves the empty default, which connectWith turns into its
  // 08001 error.
  SQLGetPrivateProfileString(name.c_str(), "Fixture", "", buffer, sizeof buffer, "odbc.ini");
  return connectWith(d, buffer, str(pwd, pwdLength));
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
  auto* d = static_cast<Dbc*>(h);
  d->diags.clear();
  // A fixture can make disconnecting fail. The connection then stays marked as connected.
  if (d->fixture && d->fixture->disconnectFailure) {
    const auto& f = *d->fixture->disconnectFailure;
    return fail(d, f.state, f.native, f.message);
  }
  d->connected = false;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT info, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
  auto* d = static_cast<Dbc*>(h);
  auto text = [&](const std::string& t) {
    return putSmall(d, t, static_cast<SQLCHAR*>(value), capacity, length);
  };
  // Numeric answers have a fixed width that the client expects for each item, so 32-bit and 16-bit
  // values have separate helpers. Both pointers may be null.
  auto u32 = [&](SQLUINTEGER v) {
    if (value) std::memcpy(value, &v, sizeof v);
    if (length) *length = sizeof v;
    return SQL_SUCCESS;
  };
  auto u16 = [&](SQLUSMALLINT v) {
    if (value) std::memcpy(value, &v, sizeof v);
    if (length) *length = sizeof v;
    return SQL_SUCCESS;
  };
  switch (info) {
    // The name and the quote character can differ by fixture, so a test can pose as another
    // database. The fallbacks serve a handle that is not connected yet.
    case SQL_DBMS_NAME: return text(d->fixture ? d->fixture->dbms : "Quillmoss Test");
    case SQL_DBMS_VER: return text("01.00.0000");
    case SQL_IDENTIFIER_QUOTE_CHAR: return text(d->fixture ? d->fixture->identifierQuote : "\"");
    case SQL_DRIVER_ODBC_VER: return text("03.00");
    case SQL_DRIVER_NAME: return text("libqm_odbc_test_driver.so");
    case SQL_DRIVER_VER: return text("01.00.0000");
    case SQL_DATA_SOURCE_NAME: return text("");
    // Promises that SQLGetData works on columns in any order and on bound ones too. It holds
    // because each column has its own offset and SQLFetch uses none of them.
    case SQL_GETDATA_EXTENSIONS: return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_ASYNC_MODE: return u32(SQL_AM_NONE);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: return u16(SQL_CB_PRESERVE);
    case SQL_TXN_CAPABLE: return u16(SQL_TC_ALL);
    // Zero stands for no known limit.
    case SQL_MAX_CONCURRENT_ACTIVITIES: return u16(0);
    default: return text("");
  }
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  auto* d = static_cast<Dbc*>(h);
  if (attr == SQL_ATTR_AUTOCOMMIT) {
    // AUTOCOMMITONLY=1 in the connection string: a driver without manual commit.
    if (reinterpret_cast<SQLULEN>(value) == SQL_AUTOCOMMIT_OFF && valueOf(d->connectString, "AUTOCOMMITONLY") == "1")
      return fail(d, "HYC00", 77, "[Quillmoss Test]Manual commit is not supported");
    // Only remembered and read back by SQLGetConnectAttr; SQLEndTran does not look at it.
    d->autocommit = reinterpret_cast<SQLULEN>(value);
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  auto* d = static_cast<Dbc*>(h);
  SQLUINTEGER v = 0;
  if (attr == SQL_ATTR_AUTOCOMMIT) v = static_cast<SQLUINTEGER>(d->autocommit);
  if (attr == SQL_ATTR_PACKET_SIZE) v = 4096;
  if (value) std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  auto* s = static_cast<Stmt*>(h);
  switch (attr) {
    case SQL_ATTR_ROWS_FETCHED_PTR: s->rowsFetched = static_cast<SQLULEN*>(value); break;
    case SQL_ATTR_ROW_STATUS_PTR: s->rowStatus = static_cast<SQLUSMALLINT*>(value); break;
    case SQL_ATTR_QUERY_TIMEOUT: s->queryTimeout = reinterpret_cast<SQLULEN>(value); break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      // Rows come one at a time. Any other size is answered with 01S02, the ODBC state for a
      // replaced value, and SQLGetStmtAttr then reports 1.
      if (reinterpret_cast<SQLULEN>(value) != 1) {
        s->diags.push_back({"01S02", 0, "Option value changed"});
        return SQL_SUCCESS_WITH_INFO;
      }
      break;
    default: break;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  auto* s = static_cast<Stmt*>(h);
  SQLULEN v = 0;
  if (attr == SQL_ATTR_ROW_ARRAY_SIZE) v = 1;
  if (attr == SQL_ATTR_QUERY_TIMEOUT) v = s->queryTimeout;
  // The driver manager asks for the implicit descriptors: this driver's
  // statement handle stands for them.
  if (attr == SQL_ATTR_APP_ROW_DESC || attr == SQL_ATTR_APP_PARAM_DESC ||
      attr == SQL_ATTR_IMP_ROW_DESC || attr == SQL_ATTR_IMP_PARAM_DESC)
    v = reinterpret_cast<SQLULEN>(h);
  // Every attribute is written at full SQLULEN width, so the client's variable must be that wide.
  if (value) std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
  return runStatement(static_cast<Stmt*>(h), str(text, length));
}

// Stores the text without looking it up: a statement with no fixture answer fails only in
// SQLExecute.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
  auto* s = static_cast<Stmt*>(h);
  s->diags.clear();
  s->prepared = str(text, length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
  auto* s = static_cast<Stmt*>(h);
  return runStatement(s, s->prepared);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT cType, SQLSMALLINT,
                                   SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(h);
  if (number == 0) return SQL_SUCCESS;
  // Parameters may be bound in any order. Binding number 3 first makes three entries, and the two
  // not yet bound have no value and would be logged as NULL.
  if (s->parameters.size() < number) s->parameters.resize(number);
  s->parameters[number - 1] = {cType, value, bufferLength, indicator};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT, SQLSMALLINT* count) {
  if (count) *count = 0;
  return SQL_SUCCESS;
}

// Touches nothing but the flag, as it may run while another thread is inside a call on the same
// statement. The waiting call sees the flag and reports HY008.
SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
  static_cast<Stmt*>(h)->cancel = true;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* count) {
  auto* s = static_cast<Stmt*>(h);
  *count = s->answer ? static_cast<SQLSMALLINT>(s->answer->columns.size()) : 0;
  return SQL_SUCCESS;
}

// A count is given only for answers without columns, as from an update. An answer with columns
// reports -1, the ODBC value for an unknown count, as does a statement without an answer.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT h, SQLLEN* count) {
  auto* s = static_cast<Stmt*>(h);
  *count = s->answer ? (s->answer->columns.empty() ? s->answer->rowCount : -1) : -1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT capacity,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  auto* s = static_cast<Stmt*>(h);
  // Columns count from 1. The test for an answer comes first, since the column list is reached
  // through it.
  if (!s->answer || column < 1 || column > s->answer->columns.size())
    return fail(s, "07009", 0, "Invalid descriptor index");
  const auto& c = s->answer->columns[column - 1];
  if (type) *type = static_cast<SQLSMALLINT>(c.sqlType);
  if (size) *size = c.size;
  if (digits) *digits = static_cast<SQLSMALLINT>(c.digits);
  if (nullable) *nullable = SQL_NULLABLE;
  return putSmall(s, c.name, name, capacity, nameLength);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* number) {
  auto* s = static_cast<Stmt*>(h);
  if (!s->answer || column < 1 || column > s->answer->columns.size())
    return fail(s, "07009", 0, "Invalid descriptor index");
  const auto& c = s->answer->columns[column - 1];
  switch (field) {
    case SQL_DESC_NAME: case SQL_DESC_LABEL: case SQL_COLUMN_NAME:
      return putSmall(s, c.name, static_cast<SQLCHAR*>(text), capacity, length);
    case SQL_DESC_TYPE_NAME: return putSmall(s, "", static_cast<SQLCHAR*>(text), capacity, length);
    // Numbers go out through `number`, texts through `text`; the client may leave out the one it
    // does not need.
    case SQL_DESC_TYPE: case SQL_DESC_CONCISE_TYPE: if (number) *number = c.sqlType; return SQL_SUCCESS;
    case SQL_DESC_LENGTH: case SQL_COLUMN_LENGTH: if (number) *number = static_cast<SQLLEN>(c.size); return SQL_SUCCESS;
    default: if (number) *number = 0; return SQL_SUCCESS;
  }
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN capacity, SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(h);
  if (column < 1) return fail(s, "07009", 0, "Invalid descriptor index");
  // Grows to the highest bound column. Columns skipped over have a null target, which SQLFetch
  // passes by; binding a null target therefore unbinds a column.
  if (s->bindings.size() < column) s->bindings.resize(column);
  s->bindings[column - 1] = {cType, target, capacity, indicator};
  return SQL_SUCCESS;
}

// Moves to the next row and fills the bound columns. Its order matters: the row is stepped and
// checked first, and the SQLGetData offsets are reset before any value is written.
SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
  auto* s = static_cast<Stmt*>(h);
  s->diags.clear();
  if (!s->answer) return fail(s, "24000", 0, "Invalid cursor state");
  ++s->row;
  if (s->row >= static_cast<long>(s->answer->rows.size())) {
    // Clients that watch the counter rather than the return code see the end as zero rows.
    if (s->rowsFetched) *s->rowsFetched = 0;
    return SQL_NO_DATA;
  }
  if (s->answer->rowSleepSeconds > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s->answer->rowSleepSeconds));
    // Looked at once the row's wait is over, so a cancel takes effect after the sleep, not during
    // it. The flag stays set until the next statement starts, so later slow rows are refused too.
    if (s->cancel) return fail(s, "HY008", 0, "[Quillmoss Test]Operation canceled");
  }
  if (s->rowsFetched) *s->rowsFetched = 1;
  if (s->rowStatus) *s->rowStatus = SQL_ROW_SUCCESS;
  s->getDataOffset.assign(s->answer->columns.size(), 0);
  const auto& row = s->answer->rows[static_cast<std::size_t>(s->row)];
  SQLRETURN result = SQL_SUCCESS;
  // Bindings outlive the answer they were made for, so there may be more of them than this answer
  // has columns; the surplus is ignored.
  for (std::size_t i = 0; i < s->bindings.size() && i < s->answer->columns.size(); ++i) {
    const auto& b = s->bindings[i];
    if (!b.target) continue;
    // A fixture row may be shorter than the column list; the missing values read as NULL.
    std::optional<std::string> value = i < row.size() ? row[i] : std::nullopt;
    SQLRETURN rc = putValue(s, s->answer->columns[i].sqlType, value, b.cType, b.target, b.length,
                            b.indicator, nullptr);
    // An error ends the fetch at once and leaves the later columns unfilled. A truncation is
    // remembered, and the remaining columns are still written.
    if (rc == SQL_ERROR) return rc;
    if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
  }
  return result;
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN) {
  // Cursors run forward only, and the next row is the same as a plain SQLFetch.
  if (orientation != SQL_FETCH_NEXT)
    return fail(static_cast<Stmt*>(h), "HY106", 0, "Fetch type out of range");
  return SQLFetch(h);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN capacity, SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(h);
  s->diags.clear();
  // A new answer puts the row back to -1, so passing this test means SQLFetch has run on the
  // current answer and the offsets used below have one entry per column.
  if (!s->answer || s->row < 0 || s->row >= static_cast<long>(s->answer->rows.size()))
    return fail(s, "24000", 0, "Invalid cursor state");
  if (column < 1 || column > s->answer->columns.size())
    return fail(s, "07009", 0, "Invalid descriptor index");
  const auto& row = s->answer->rows[static_cast<std::size_t>(s->row)];
  std::optional<std::string> value = column <= row.size() ? row[column - 1] : std::nullopt;
  std::size_t& offset = s->getDataOffset[column - 1];
  // NULL has no length to measure progress by, so the offset serves as a mark: the first call
  // reports NULL and sets it to 1, the next gives SQL_NO_DATA.
  if (!value && offset > 0) return SQL_NO_DATA;
  if (!value) offset = 1;
  return putValue(s, s->answer->columns[column - 1].sqlType, value, cType, target, capacity, indicator,
                  &offset);
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

// Catalogue and table name are ignored. A schema with its own list is answered from that list
// whatever types are asked for; otherwise the general list is used, whole or cut to the types.
SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR*,
                            SQLSMALLINT, SQLCHAR* types, SQLSMALLINT typesLength) {
  auto* s = static_cast<Stmt*>(h);
  s->diags.clear();
  const auto& f = *s->dbc->fixture;
  std::string owner = schema ? str(schema, schemaLength) : std::string();
  for (auto& c : owner) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The fixture's keys are compared with an upper-cased schema. "%" means any schema and so falls
  // through to the general list.
  if (auto it = f.schemaTables.find(owner); !owner.empty() && owner != "%" && it != f.schemaTables.end())
    return startAnswer(s, &it->second);
  if (!f.tables) return startAnswer(s, &kEmpty);
  std::vector<std::string> wanted = tableTypes(str(types, typesLength));
  if (wanted.empty()) return startAnswer(s, &*f.tables);
  // Column 4 is TABLE_TYPE in either naming.
  s->tables = *f.tables;
  // The copy is made for its column descriptions and other settings; its rows are then chosen
  // again. It belongs to the statement because the answer must last until the client has fetched
  // it.
  s->tables.rows.clear();
  for (const auto& row : f.tables->rows) {
    // With a type filter in force, a row without a type cannot match and is left out.
    if (row.size() < 4 || !row[3]) continue;
    std::string type = *row[3];
    for (auto& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::find(wanted.begin(), wanted.end(), type) != wanted.end()) s->tables.rows.push_back(row);
  }
  return startAnswer(s, &s->tables);
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR* schema, SQLSMALLINT schemaLength,
                             SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR*, SQLSMALLINT) {
  auto* s = static_cast<Stmt*>(h);
  s->diags.clear();
  std::string name = str(table, tableLength);
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string owner = schema ? str(schema, schemaLength) : std::string();
  for (auto& c : owner) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto& cols = s->dbc->fixture->columns;
  // A qualified entry wins: for schema "sales" and table "orders" the key "SALES.ORDERS" is tried
  // first, then "ORDERS". The fallback also serves a schema the fixture does not know.
  if (!owner.empty())
    if (auto qualified = cols.find(owner + "." + name); qualified != cols.end()) return startAnswer(s, &qualified->second);
  auto it = cols.find(name);
  if (it == cols.end()) return fail(s, "42S02", 0, "[Quillmoss Test]No column fixture for " + name);
  return startAnswer(s, &it->second);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
  // Commits succeed without doing anything, as do calls on an environment. Only the rollback of a
  // connection can be made to fail by the fixture.
  if (type != SQL_HANDLE_DBC || completion != SQL_ROLLBACK) return SQL_SUCCESS;
  auto* d = static_cast<Dbc*>(h);
  d->diags.clear();
  if (d->fixture && d->fixture->rollbackFailure) {
    const auto& f = *d->fixture->rollbackFailure;
    return fail(d, f.state, f.native, f.message);
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                                SQLSMALLINT* length) {
  auto* handle = static_cast<Handle*>(h);
  // Records count from 1, and the caller reads upwards until SQL_NO_DATA. Reading does not remove
  // them.
  if (record < 1 || static_cast<std::size_t>(record) > handle->diags.size()) return SQL_NO_DATA;
  const Diag& d = handle->diags[static_cast<std::size_t>(record - 1)];
  if (state) {
    // The state buffer holds five characters and a terminator. Clearing all six first keeps it
    // terminated even when the fixture gives a shorter state.
    std::memset(state, 0, 6);
    std::memcpy(state, d.state.c_str(), std::min<std::size_t>(d.state.size(), 5));
  }
  if (native) *native = d.native;
  return putSmall(handle, d.message, message, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT, SQLSMALLINT*) {
  auto* handle = static_cast<Handle*>(h);
  // Record 0 is the header, and the number of records is the one field answered. Everything else
  // gives SQL_NO_DATA.
  if (record == 0 && field == SQL_DIAG_NUMBER) {
    if (info) *static_cast<SQLINTEGER*>(info) = static_cast<SQLINTEGER>(handle->diags.size());
    return SQL_SUCCESS;
  }
  return SQL_NO_DATA;
}

}  // extern "C"
