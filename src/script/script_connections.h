#pragma once
// ScriptConnections: the connection layer a script run talks to.
//
// The interpreter keeps its own connections, never the connection registry.
// It reaches the database through this interface so that the same run loop
// serves the real ODBC layer (OdbcScriptConnections) and fakes in tests.
// Handles are small positive numbers, unique within one object.
//
// Failures are Status values carrying the connection layer's error number
// (number()) and message text (message()), as the run error entries quote
// them.
// Single-threaded.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tabula/core/result.h"
#include "tabula/odbc/identifier_text.h"
#include "tabula/odbc/result_sink.h"

namespace tabula::odbc {
class Connection;
}

namespace script {

class ScriptConnections {
 public:
  virtual ~ScriptConnections() = default;

  // Connects by connection string; an empty string lets the driver manager
  // (our data-source chooser) ask the user.
  virtual tabula::Result<int> connectString(const std::string& connectString) = 0;
  // Connects by data source name; an empty user id or password is not passed.
  virtual tabula::Result<int> connectDataSource(const std::string& dsn, const std::string& uid,
                                                const std::string& pwd) = 0;
  // Sets a property by its display name ("ConnectTimeOut", "Transactions", ...).
  virtual tabula::Status setProperty(int handle, std::string_view name, long long value) = 0;
  // Executes `sql`; a result set lands in `into` (into.hasColumns() tells).
  virtual tabula::Status execute(int handle, const std::string& sql,
                                 tabula::odbc::ResultSet& into) = 0;
  // The tables of type TABLE, with the driver's column names.
  virtual tabula::Status tables(int handle, tabula::odbc::ResultSet& into) = 0;
  virtual tabula::Status commit(int handle) = 0;
  virtual tabula::Status rollback(int handle) = 0;
  // Ends the connection; the handle is gone afterwards even when this fails.
  virtual tabula::Status disconnect(int handle) = 0;
  // The character the driver quotes identifiers with ('"' or '`'); a blank
  // when the driver does not quote them.
  virtual char identifierQuote(int handle) = 0;
  // How the server folds unquoted names (a name in another case is quoted).
  virtual tabula::odbc::IdentifierFold identifierFold(int handle) {
    (void)handle;
    return tabula::odbc::IdentifierFold::None;
  }
};

// The real connection layer. Connections still open when it is destroyed are
// disconnected.
class OdbcScriptConnections final : public ScriptConnections {
 public:
  OdbcScriptConnections();
  ~OdbcScriptConnections() override;

  tabula::Result<int> connectString(const std::string& connectString) override;
  tabula::Result<int> connectDataSource(const std::string& dsn, const std::string& uid,
                                        const std::string& pwd) override;
  tabula::Status setProperty(int handle, std::string_view name, long long value) override;
  tabula::Status execute(int handle, const std::string& sql,
                         tabula::odbc::ResultSet& into) override;
  tabula::Status tables(int handle, tabula::odbc::ResultSet& into) override;
  tabula::Status commit(int handle) override;
  tabula::Status rollback(int handle) override;
  tabula::Status disconnect(int handle) override;
  char identifierQuote(int handle) override;
  tabula::odbc::IdentifierFold identifierFold(int handle) override;

  std::size_t openCount() const { return m_connections.size(); }

 private:
  tabula::Result<int> adopt(tabula::Result<std::unique_ptr<tabula::odbc::Connection>> opened);
  tabula::odbc::Connection* find(int handle);

  std::map<int, std::unique_ptr<tabula::odbc::Connection>> m_connections;
  int m_nextHandle = 1;
};

}  // namespace script
