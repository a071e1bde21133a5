/*
 * Keeps the open ODBC connections of a script in one map and hands out integer handles for them. A
 * successful open passes through `adopt`, which stores the connection; later calls look the handle
 * up again with `find` or directly in the map. Status-returning calls answer an unknown handle
 * with NotFound and a driver failure with Remote, so the caller can tell the two apart. The two
 * identifier queries have no status to return and fall back to defaults instead.
 */
#include "script/script_connections.h"

#include "tabula/odbc/connection.h"

namespace script {

namespace {

using tabula::ErrorCode;
using tabula::Result;
using tabula::Status;

Status unknownHandle() {
  return Status::error(ErrorCode::NotFound, "Connection handle is not valid.", 0);
}

// The Status form of a failure, keeping the driver's error number.
Status remote(const Status& s) {
  // Whatever code the failure had becomes Remote; only its message and number survive.
  return s.isOk() ? s : Status::error(ErrorCode::Remote, s.message(), s.number());
}

// MySQL and MariaDB quote names with backticks, and their drivers list the
// tables of every database the account can see.
bool mysqlFamily(const tabula::odbc::Connection& c) {
  // Matched as a substring, so a longer product name that contains one of these words also counts.
  const std::string& dbms = c.dbmsName();
  return dbms.find("MySQL") != std::string::npos || dbms.find("MariaDB") != std::string::npos ||
         dbms.find("mysql") != std::string::npos;
}

}  // namespace

OdbcScriptConnections::OdbcScriptConnections() = default;

// Closes what the script left open. The result is dropped because a destructor has no caller to
// report it to.
OdbcScriptConnections::~OdbcScriptConnections() {
  for (auto& [handle, connection] : m_connections) {
    if (connection && connection->connected()) (void)connection->disconnect();
  }
}

// A failed open uses up no handle. Handles only count up, so one that was disconnected is not
// given to a later connection.
Result<int> OdbcScriptConnections::adopt(
    Result<std::unique_ptr<tabula::odbc::Connection>> opened) {
  if (!opened) return remote(opened.status());
  const int handle = m_nextHandle++;
  m_connections.emplace(handle, std::move(opened).value());
  return handle;
}

// The map keeps ownership; the pointer is good only until `disconnect` erases the entry.
tabula::odbc::Connection* OdbcScriptConnections::find(int handle) {
  const auto it = m_connections.find(handle);
  return it == m_connections.end() ? nullptr : it->second.get();
}

Result<int> OdbcScriptConnections::connectString(const std::string& connectString) {
  tabula::odbc::ConnectSettings settings;
  settings.connectTimeout = 15;
  // An empty string asks for the prompting open instead of being passed on as a connect string.
  if (connectString.empty()) return adopt(tabula::odbc::Connection::openWithPrompt(settings));
  return adopt(tabula::odbc::Connection::openConnectString(connectString, settings));
}

Result<int> OdbcScriptConnections::connectDataSource(const std::string& dsn,
                                                     const std::string& uid,
                                                     const std::string& pwd) {
  tabula::odbc::ConnectSettings settings;
  settings.connectTimeout = 15;
  return adopt(tabula::odbc::Connection::openDataSource(dsn, uid, pwd, settings));
}

Status OdbcScriptConnections::setProperty(int handle, std::string_view name, long long value) {
  auto* c = find(handle);
  if (!c) return unknownHandle();
  return remote(c->setProperty(name, value));
}

Status OdbcScriptConnections::execute(int handle, const std::string& sql,
                                      tabula::odbc::ResultSet& into) {
  auto* c = find(handle);
  if (!c) return unknownHandle();
  auto outcome = c->execute(sql, into);
  return remote(outcome.status());
}

Status OdbcScriptConnections::tables(int handle, tabula::odbc::ResultSet& into) {
  auto* c = find(handle);
  if (!c) return unknownHandle();
  if (!mysqlFamily(*c)) return remote(c->tables("'TABLE'", into).status());
  // The database of each table is in TABLE_CAT; the script lists (and counts)
  // those of its own.
  tabula::odbc::ResultSet all;
  // Listed into a local set, so `into` stays untouched until both queries have succeeded.
  if (auto listed = c->tables("'TABLE'", all); !listed) return remote(listed.status());
  tabula::odbc::ResultSet current;
  if (auto asked = c->execute("select database()", current); !asked) {
    return remote(asked.status());
  }
  std::string database;
  // With no database selected, MySQL answers null, which is not Character; `database` then stays
  // empty and no row is filtered out.
  if (current.rowCount() > 0 && current.value(0, 0).type() == tabula::ValueType::Character) {
    database = current.value(0, 0).text();
  }
  const int catalogColumn = all.columnIndex("TABLE_CAT");
  // Failures of `into` itself are returned as they are, not as Remote, since they don't come from
  // the driver.
  if (Status s = into.begin(all.columns()); !s) return s;
  for (std::size_t row = 0; row < all.rowCount(); ++row) {
    if (catalogColumn >= 0 && !database.empty()) {
      const tabula::Value cat = all.value(row, static_cast<std::size_t>(catalogColumn));
      // With "shop" current, rows whose TABLE_CAT is shop, test, shop give two tables. A row with
      // a non-text catalog is kept, and the comparison is case-sensitive.
      if (cat.type() == tabula::ValueType::Character && cat.text() != database) continue;
    }
    std::vector<tabula::Value> cells;
    for (std::size_t column = 0; column < all.columns().size(); ++column) {
      cells.push_back(all.value(row, column));
    }
    if (Status s = into.append(cells, 1); !s) return s;
  }
  return Status::ok();
}

Status OdbcScriptConnections::commit(int handle) {
  auto* c = find(handle);
  if (!c) return unknownHandle();
  return remote(c->commit());
}

Status OdbcScriptConnections::rollback(int handle) {
  auto* c = find(handle);
  if (!c) return unknownHandle();
  return remote(c->rollback());
}

Status OdbcScriptConnections::disconnect(int handle) {
  const auto it = m_connections.find(handle);
  if (it == m_connections.end()) return unknownHandle();
  // Taken out of the map before the driver is asked, so the handle is gone even when the
  // disconnect fails; a second call with it gets NotFound.
  std::unique_ptr<tabula::odbc::Connection> connection = std::move(it->second);
  m_connections.erase(it);
  return remote(connection->disconnect());
}

char OdbcScriptConnections::identifierQuote(int handle) {
  auto* c = find(handle);
  if (!c) return '"';
  // The driver's own answer; only a driver that gives none is judged by its
  // product name.
  const std::string& quote = c->identifierQuote();
  // An empty or longer answer can't be returned as one char and goes on to the product-name rule.
  if (quote.size() == 1) return quote[0];
  return mysqlFamily(*c) ? '`' : '"';
}

tabula::odbc::IdentifierFold OdbcScriptConnections::identifierFold(int handle) {
  auto* c = find(handle);
  // An unknown handle yields None, meaning no folding.
  return c ? tabula::odbc::identifierFold(c->dbmsName()) : tabula::odbc::IdentifierFold::None;
}

}  // namespace script
