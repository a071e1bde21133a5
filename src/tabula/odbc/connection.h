#pragma once
// Connection and Query: an ODBC connection of the pass-through layer and the
// statements sent on it.
//
// Connecting: by data source name (with optional user id and password), by
// connection string, or through the data-source chooser (Environment). The
// connection string of a connection is the driver's output string when the
// driver gives one that can connect again, otherwise the string that did
// connect. It holds the password as the driver wrote it: show it only through
// maskPassword() and store it only through stripPassword().
//
// Properties, by the platform's names (case-insensitive):
//   Asynchronous       0/1  prepared statements run while the caller polls
//   QueryTimeOut       seconds, 0 = none; the layer cancels a statement that
//                      is still executing after it; the fetch of its rows is
//                      not bounded (most drivers ignore the attribute)
//   Transactions       1 automatic commit; 2 (or 0) manual commit
//   ConnectTimeOut     seconds; login time-out, effective at connect only
//   IdleTimeOut        minutes, 0 = none; an idle connection is dropped
//   PacketSize         bytes; effective at connect only
//   WaitTime           milliseconds between polls of a running statement
//   DisconnectRollBack 0/1  roll back (1, the default) or commit (0) pending
//                      work in manual mode when disconnecting
//   FetchSize          rows per block for new statements (-1 = default)
//   ConnectString      read only
//
// Statements run on a worker thread, one at a time per connection, so that a
// second thread (the caller's) can cancel them: none of the drivers executes
// asynchronously itself, but SQLCancel from another thread stops a blocking
// statement on all of them and leaves the connection usable. "Still running"
// is the worker's state. Rows arrive in blocks (bound columns, row arrays) and
// go to a RowSink as they come; a cancel or a failure part-way keeps the rows
// the sink already took.
//
// Thread-safety: a Connection is used by one thread (the user-interface
// thread); its running Query uses the connection's handle on its worker.

#include "tabula/odbc/sql_api.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/odbc/odbc_error.h"
#include "tabula/odbc/result_sink.h"

namespace tabula::odbc {

struct ExecOutcome {
  bool hasResultSet = false;     // the sink received the result's columns
  std::size_t rowsFetched = 0;
  long long rowsAffected = -1;   // for statements without a result set
  bool cancelled = false;        // stopped by cancel(); rows so far kept
  bool timedOut = false;         // stopped by the query time-out
};

// Values for `?name` parameter markers; nothing when the name is unknown.
using ParameterLookup = std::function<std::optional<Value>(const std::string& name)>;

// Settings that only take effect when connecting.
struct ConnectSettings {
  int connectTimeout = 0;  // seconds, 0 = the driver's own
  int packetSize = 0;      // bytes, 0 = the driver's own
};

class Connection;

// One statement on a connection. Made by Connection::prepare() (or internally
// for a direct execution).
// REQUIRES: the connection outlives its queries, and one query at a time runs
// on a connection (the drivers allow no more).
class Query {
 public:
  ~Query();  // cancels a running statement and waits for its worker

  // Executes the statement, rows into `sink` (which must outlive the run).
  // With the connection's "Asynchronous" on, returns at once and the caller
  // polls running(); otherwise returns when the statement has finished
  // (its outcome then comes from wait()).
  // REQUIRES: not started yet.
  Status start(RowSink& sink);
  // True while the worker executes or fetches; cancels the statement when it
  // outlives the query time-out.
  bool running();
  // Rows fetched so far (read while running).
  std::size_t rowsFetched() const { return m_rowsFetched.load(); }
  // Asks the running statement to stop: SQLCancel while it executes, the end
  // of the fetch after the current block while it fetches.
  void cancel();
  // Waits for the end and gives the outcome. A failure (also a server that
  // went away mid-fetch) is an error Status; the sink keeps the rows it took.
  Result<ExecOutcome> wait();

  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

 private:
  friend class Connection;
  using Executor = std::function<SQLRETURN(SQLHSTMT)>;
  Query(Connection& connection, SQLHSTMT statement, Executor executor);
  void run();
  Status fetchAll(RowSink& sink, ExecOutcome& outcome);
  void cancelInternal(bool timeout);

  Connection& m_connection;
  SQLHSTMT m_stmt;
  Executor m_executor;
  RowSink* m_sink = nullptr;
  std::thread m_worker;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_started = false;
  bool m_finished = false;
  bool m_joined = false;
  enum class Phase { Idle, Executing, Fetching, Done } m_phase = Phase::Idle;
  std::atomic<bool> m_cancelRequested{false};
  std::atomic<bool> m_timedOut{false};
  std::atomic<std::size_t> m_rowsFetched{0};
  std::chrono::steady_clock::time_point m_startTime;
  ExecOutcome m_outcome;
  OdbcError m_error;
  bool m_failed = false;

  // Parameter buffers, alive until the statement is freed.
  struct Parameter {
    std::vector<char> data;
    SQLLEN indicator = 0;
  };
  std::vector<Parameter> m_parameters;
};

class Connection {
 public:
  // REQUIRES: nothing; failures are the driver's (or driver manager's) error.
  static Result<std::unique_ptr<Connection>> openDataSource(const std::string& dataSource,
                                                            const std::string& userId,
                                                            const std::string& password,
                                                            const ConnectSettings& settings = {});
  static Result<std::unique_ptr<Connection>> openConnectString(const std::string& connectString,
                                                               const ConnectSettings& settings = {});
  // Through the data-source chooser; a cancelled (or missing) chooser is a
  // Cancelled error, "Connection cancelled: no data source was chosen".
  static Result<std::unique_ptr<Connection>> openWithPrompt(const ConnectSettings& settings = {});

  ~Connection();  // disconnects (rolling back in manual mode) when still connected

  // Properties: see the header comment. A value the driver rejects is an
  // error with the driver's text; an unknown name is InvalidArgument.
  Status setProperty(std::string_view name, long long value);
  Result<Value> property(std::string_view name) const;
  const std::string& connectString() const { return m_connectString; }
  bool asynchronous() const { return m_asynchronous; }
  int queryTimeout() const { return m_queryTimeout; }
  // The poll interval in milliseconds (0 polls as often as the clock allows).
  int waitTime() const { return m_waitTime > 0 ? m_waitTime : 1; }

  // Executes `sql` and waits for it (also with "Asynchronous" on); rows into
  // `sink`. Parameter markers `?name` take their values from `parameters`.
  Result<ExecOutcome> execute(const std::string& sql, RowSink& sink,
                              const ParameterLookup& parameters = {});
  // Prepares `sql` for Query::start(). Some drivers report a missing table only
  // when the statement runs.
  Result<std::unique_ptr<Query>> prepare(const std::string& sql,
                                         const ParameterLookup& parameters = {});

  // Catalogue: the tables of the given types ("'TABLE', 'VIEW'"), with the
  // driver's own column names. `owner` is passed only to drivers that take a
  // schema argument (MariaDB's refuses any).
  Result<ExecOutcome> tables(const std::string& types, RowSink& sink,
                             const std::string& owner = {});
  enum class ColumnFormat {
    Driver,  // the standard column-catalogue result, driver's column names
    Native,  // field_name, field_type (type letter), field_len, field_dec
  };
  Result<ExecOutcome> columns(const std::string& table, ColumnFormat format, RowSink& sink,
                              const std::string& owner = {});

  Status commit();
  Status rollback();
  // Ends the connection; in manual mode pending work is rolled back or
  // committed by "DisconnectRollBack" first. The object is unusable afterwards.
  Status disconnect();
  bool connected() const { return m_dbc != SQL_NULL_HDBC && m_connected; }

  // The last failure on this connection or its statements.
  const OdbcError& lastError() const { return m_lastError; }
  // SQL_DBMS_NAME as the driver reports it.
  const std::string& dbmsName() const { return m_dbmsName; }
  // SQL_IDENTIFIER_QUOTE_CHAR as the driver reports it: the text that opens
  // and closes a quoted name ("\"" or "`"), a blank when the driver does not
  // quote names, empty when the driver gave no answer.
  const std::string& identifierQuote() const { return m_identifierQuote; }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  friend class Query;
  Connection() = default;
  static Result<std::unique_ptr<Connection>> driverConnect(const std::string& connectString,
                                                           const ConnectSettings& settings);
  void readInfo();
  Status fail(const OdbcError& error);
  Status checkUsable();
  Result<SQLHSTMT> newStatement();
  Result<ExecOutcome> runNow(std::unique_ptr<Query> query, RowSink& sink);
  Status bindParameters(Query& query, SQLHSTMT stmt, const std::vector<std::string>& names,
                        const ParameterLookup& parameters);

  SQLHDBC m_dbc = SQL_NULL_HDBC;
  bool m_connected = false;
  std::string m_connectString;
  std::string m_dbmsName;
  std::string m_identifierQuote;
  bool m_blockFetch = true;      // driver supports SQLGetData in row arrays, sizes are limits
  // SQLGetData after SQLSetPos reads the row positioned to (not so with MariaDB's driver).
  bool m_positionedGetData = false;
  bool m_boundGetData = true;    // SQLGetData on bound columns and after them
  bool m_takesSchema = true;
  bool m_narrowText = false;     // statement text as UTF-8 through the narrow calls
  OdbcError m_lastError;

  bool m_asynchronous = false;
  int m_queryTimeout = 0;
  int m_transactions = 1;
  int m_connectTimeout = 0;
  int m_idleTimeout = 0;
  int m_packetSize = 0;
  int m_waitTime = 100;
  bool m_disconnectRollback = true;  // never commit work nobody confirmed
  int m_fetchSize = -1;
  std::chrono::steady_clock::time_point m_lastUse = std::chrono::steady_clock::now();
};

// Rewrites `?name` markers (outside quotes) to `?`, listing the names in order.
std::string rewriteParameterMarkers(const std::string& sql, std::vector<std::string>& names);

}  // namespace tabula::odbc
