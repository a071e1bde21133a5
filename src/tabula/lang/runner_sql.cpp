// The SQL pass-through functions over the ODBC layer. Their handles are the
// runner's own (numbered from 1 for its session); closing them never touches
// the connections the desktop's connection manager holds.
#include <fmt/format.h>

#include "tabula/expr/errors.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/source.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/cursor_sink.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tabula::lang {

namespace {
// The error number failed() stores for every failure it records.
constexpr int kErrOdbc = 1526;
}  // namespace

// Closes what it can: the result of a disconnect is dropped so that one failure does not keep the
// others open. m_nextHandle is not reset, so later connections get new numbers.
void Runner::disconnectAll() {
  for (auto& [handle, connection] : m_connections) (void)connection->disconnect();
  m_connections.clear();
}

Result<Value> Runner::sqlFunction(int id, std::vector<Value>& args) {
  auto text = [&](std::size_t i, std::string def = {}) -> Result<std::string> {
    if (i >= args.size()) return def;
    if (args[i].type() != ValueType::Character) return expr::typeMismatch();
    return args[i].text();
  };
  auto handleArg = [&]() -> Result<int> {
    if (args.empty()) return expr::tooFewArguments();
    if (args[0].type() != ValueType::Numeric) return expr::typeMismatch();
    return static_cast<int>(args[0].num());
  };
  // A failure of the server or driver: -1, the message kept for AERROR().
  auto failed = [&](const Status& s) -> Result<Value> {
    m_lastError = {kErrOdbc, s.message(), m_line};
    m_lastSqlError = s.message();
    return Value::integer(-1);
  };
  auto connectionOf = [&](int handle) -> Result<odbc::Connection*> {
    auto it = m_connections.find(handle);
    if (it == m_connections.end())
      return Status::error(ErrorCode::InvalidArgument, "Connection handle is invalid.", 1466);
    return it->second.get();
  };
  // The connection the handle in the first argument names.
  auto connectionArg = [&]() -> Result<odbc::Connection*> {
    auto h = handleArg();
    if (!h) return h.status();
    return connectionOf(*h);
  };
  // Rows of a result into the cursor `alias` (an area of that alias is
  // closed first); the cursor becomes the current work area.
  auto intoCursor = [&](odbc::CursorSink& sink, const std::string& alias) -> Status {
    auto cursor = sink.takeCursor();
    if (!cursor) return Status::ok();
    bumpEpoch();
    int area = m_areas.areaOf(alias);
    if (area > 0 && m_areas.used(area)) (void)m_areas.closeArea(area);
    return m_areas.adopt(std::move(cursor), alias).status();
  };
  auto cursorName = [&](std::size_t i) -> Result<std::string> {
    auto n = text(i, "SQLRESULT");
    if (!n) return n.status();
    std::string up = upperAscii(trim(*n));
    return up.empty() ? std::string("SQLRESULT") : up;
  };
  auto parameters = [this](const std::string& name) -> std::optional<Value> {
    const expr::Variable* v = m_variables.find(upperAscii(name));
    if (v == nullptr || v->isArray) return std::nullopt;
    return v->value;
  };

  switch (id) {
    case kHfSqlConnect:
    case kHfSqlStringConnect: {
      // A driver may create the database file it is given.
      if (auto w = writesAllowed(); !w) return w;
      Result<std::unique_ptr<odbc::Connection>> c = Status::error(ErrorCode::InvalidArgument, "");
      if (id == kHfSqlConnect) {
        if (args.size() > 4) return expr::tooManyArguments();
        auto dsn = text(0);
        auto user = text(1);
        auto password = text(2);
        if (!dsn) return dsn.status();
        if (!user) return user.status();
        if (!password) return password.status();
        if (dsn->empty()) c = odbc::Connection::openWithPrompt();
        else c = odbc::Connection::openDataSource(*dsn, *user, *password);
      } else {
        if (args.size() > 2) return expr::tooManyArguments();
        auto cs = text(0);
        if (!cs) return cs.status();
        c = cs->empty() ? odbc::Connection::openWithPrompt() : odbc::Connection::openConnectString(*cs);
      }
      if (!c) return failed(c.status());
      const int handle = m_nextHandle++;
      m_connections.emplace(handle, std::move(c.value()));
      return Value::integer(handle);
    }
    case kHfSqlDisconnect: {
      auto h = handleArg();
      if (!h) return h.status();
      if (*h == 0) {
        disconnectAll();
        return Value::integer(1);
      }
      auto c = connectionOf(*h);
      if (!c) return c.status();
      Status s = (*c)->disconnect();
      m_connections.erase(*h);
      if (!s) return failed(s);
      return Value::integer(1);
    }
    case kHfSqlExec:
    case kHfSqlPrepare: {
      if (args.size() > 3) return expr::tooManyArguments();
      auto h = handleArg();
      if (!h) return h.status();
      auto c = connectionOf(*h);
      if (!c) return c.status();
      auto sql = text(1);
      if (!sql) return sql.status();
      auto alias = cursorName(2);
      if (!alias) return alias.status();
      if (id == kHfSqlPrepare) {
        m_prepared[*h] = {*sql, *alias};
        return Value::integer(1);
      }
      std::string statement = *sql;
      std::string into = *alias;
      if (statement.empty()) {
        auto it = m_prepared.find(*h);
        if (it == m_prepared.end()) return missingClause();
        statement = it->second.first;
        if (args.size() < 3) into = it->second.second;
      }
      odbc::CursorSink sink;
      auto r = (*c)->execute(statement, sink, parameters);
      if (!r) return failed(r.status());
      if (auto s = intoCursor(sink, into); !s) return failed(s);
      return Value::integer(1);
    }
    case kHfSqlCommit:
    case kHfSqlRollback: {
      if (args.size() > 1) return expr::tooManyArguments();
      auto c = connectionArg();
      if (!c) return c.status();
      Status s = id == kHfSqlCommit ? (*c)->commit() : (*c)->rollback();
      if (!s) return failed(s);
      return Value::integer(1);
    }
    case kHfSqlTables:
    case kHfSqlColumns: {
      if (args.size() > (id == kHfSqlTables ? 3u : 4u)) return expr::tooManyArguments();
      auto c = connectionArg();
      if (!c) return c.status();
      odbc::CursorSink sink;
      Result<odbc::ExecOutcome> r = odbc::ExecOutcome{};
      std::string into;
      if (id == kHfSqlTables) {
        auto types = text(1, "'TABLE'");
        auto alias = cursorName(2);
        if (!types) return types.status();
        if (!alias) return alias.status();
        into = *alias;
        r = (*c)->tables(types->empty() ? std::string("'TABLE'") : *types, sink);
      } else {
        auto table = text(1);
        auto format = text(2);
        auto alias = cursorName(3);
        if (!table) return table.status();
        if (!format) return format.status();
        if (!alias) return alias.status();
        into = *alias;
        // "NATIVE": the driver's own catalogue columns; otherwise field
        // name, type letter, width and decimals of each column.
        std::string f = upperAscii(trim(*format));
        r = (*c)->columns(*table, f == "NATIVE" ? odbc::Connection::ColumnFormat::Driver
                                                : odbc::Connection::ColumnFormat::Native,
                          sink);
      }
      if (!r) return failed(r.status());
      if (auto s = intoCursor(sink, into); !s) return failed(s);
      return Value::integer(1);
    }
    case kHfSqlSetProp: {
      if (args.size() != 3) return args.size() < 3 ? expr::tooFewArguments() : expr::tooManyArguments();
      auto c = connectionArg();
      if (!c) return c.status();
      auto name = text(1);
      if (!name) return name.status();
      long long value = 0;
      if (args[2].type() == ValueType::Numeric) value = static_cast<long long>(args[2].num());
      else if (args[2].type() == ValueType::Logical) value = args[2].boolean() ? 1 : 0;
      else return expr::typeMismatch();
      Status s = (*c)->setProperty(*name, value);
      if (!s) return failed(s);
      return Value::integer(1);
    }
    case kHfSqlGetProp: {
      if (args.size() != 2) return args.size() < 2 ? expr::tooFewArguments() : expr::tooManyArguments();
      auto c = connectionArg();
      if (!c) return c.status();
      auto name = text(1);
      if (!name) return name.status();
      auto v = (*c)->property(*name);
      if (!v) return failed(v.status());
      return v.value();
    }
    case kHfSqlCancel: {
      // Statements run to their end before SQLEXEC() returns: nothing runs.
      auto c = connectionArg();
      if (!c) return c.status();
      return Value::integer(1);
    }
    default: return expr::invalidArgument();
  }
}

}  // namespace tabula::lang
