#pragma once
// The SQL engine over local tables.
//
// SQL statements run on an embedded SQLite, whose planner reads our tables
// through its virtual-table interface: every table a statement names becomes
// a virtual table over the table engine for as long as the engine needs it.
//
//   auto engine = sql::Engine::open({&areas});
//   auto st = (*engine)->prepare("SELECT name, SUM(amount) FROM orders GROUP BY 1");
//   while (*(*st)->step()) use((*st)->value(0));
//
// Tables. A name is looked for, in this order, among the open aliases of the
// session (EngineOptions::areas), as a file NAME.dbf in each directory of
// EngineOptions::directories (SET DEFAULT and SET PATH when empty; a file
// whose name differs only in case is found too), and, when it names a file
// (a quoted "dir/t.dbf"), as that path. `alias.field` names a column.
// Rows are the table's records by number (rowid is RECNO()); rows flagged as
// deleted are hidden while SET DELETED is ON and shown when it is OFF; the
// table's filter and order do not apply (SQL has its own WHERE and ORDER BY).
// A damaged table is refused with a message naming it.
//
// Indexes. A tag of the structural index whose key is a plain field serves
// =, <, <=, >, >=, BETWEEN, IN and LIKE/GLOB with a fixed prefix on that
// field (LIKE, which ignores case, only when the prefix has no letters); a
// tag on UPPER(field) serves =, IN and LIKE with a prefix. Tags with a FOR
// condition and UNIQUE tags (which hold one row per key) are not used. The
// costs given to SQLite's planner count the rows each way reads (the tag's
// own counts where the value is known), so that it takes a tag for a
// selective predicate and the scan otherwise. Rows a tag gives are checked
// against the predicate again by SQLite, so a plan never changes a result.
//
// Values: see values.h. Functions: see functions.h; SQLite's own functions
// and all its SQL (joins, subqueries, UNION, GROUP BY/HAVING, window
// functions, common table expressions) work as SQLite has them.
//
// Writes. INSERT appends records, UPDATE replaces fields (only those whose
// value changes), DELETE flags records as deleted (PACK removes them). They
// go through the table engine: the structural index is kept current, memos
// are written, and a table open shared locks the header to append and the
// record to replace, waiting for another user's lock as the caller's
// table::LockWaitScope says (about 5 s without one); a refusal for another
// user's lock keeps its number (table::kRecordLockRefused,
// kFileLockRefused) in the failure step() returns, and a stop of that wait
// stays a stop; so does a write into a read-only cursor
// (table::kCursorReadOnly), refused before any row. An UPDATE works its
// values out from the rows as it read them (every table has a hidden last
// column, the row's fingerprint, that SQLite hands back with them): shared,
// a row another user changed before the statement had its lock is refused
// rather than written over. There are no transactions across rows: when a row
// fails (a value a field cannot take, a lock not granted, a full disk), the
// statement stops with a message naming the table, the record and the
// reason, and the rows written before it stay written.
//
// Safety. ATTACH, DETACH and extension loading are refused, as is creating
// virtual tables in SQL; names and parameters never reach the file system
// beyond the resolution above. interrupt() (from any thread) stops the
// statement running with "Statement interrupted.".
// Thread-safety: one thread uses an engine and its statements; interrupt()
// may be called from another thread or a signal handler.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tabula::sql {

struct EngineOptions {
  table::WorkAreaSet* areas = nullptr;    // the session's aliases, looked at first
  std::vector<std::string> directories;   // empty: SET DEFAULT, then SET PATH
  bool readOnly = false;                  // refuse INSERT, UPDATE and DELETE
  bool exclusive = false;                 // open table files exclusively (else shared)
  // Asked every few thousand steps of a running statement: true stops it
  // ("Statement interrupted."), as interrupt() does.
  std::function<bool()> poll;
};

// A table a statement reads, as the engine resolved it.
struct SourceTable {
  std::string name;        // as the statement named it
  std::string display;     // the alias or the file name, for messages
  table::Table* table = nullptr;
  std::unique_ptr<table::Table> owned;  // a file the engine opened
  int users = 0;           // virtual tables connected to it
};

class Statement;

class Engine {
 public:
  static Result<std::unique_ptr<Engine>> open(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Prepares the first statement of `sql`; `*rest` (when given) receives
  // the offset of the text after it (sql.size() at the end).
  Result<std::unique_ptr<Statement>> prepare(std::string_view sql, std::size_t* rest = nullptr);
  // Runs every statement of `sql` to its end; the rows changed by the last.
  Result<std::int64_t> execute(std::string_view sql);
  // Stops the running statement (any thread).
  void interrupt();
  // Drops the tables opened for statements (closing the files the engine
  // opened). Statements still prepared are prepared again when next run.
  void releaseTables();

  const EngineOptions& options() const { return m_options; }
  sqlite3* handle() const { return m_db; }
  // The table a statement would read for `name`, resolved as statements
  // resolve it and held as they hold it (until releaseTables()).
  Result<table::Table*> table(const std::string& name);
  // The table of that virtual-table name (SQLite's spelling), nullptr when none.
  SourceTable* source(std::string_view name);

  // --- for the virtual tables and functions
  struct Internal;
  Internal& internal() { return *m_internal; }

 private:
  Engine() = default;
  Status resolve(const std::string& name);
  Result<std::unique_ptr<SourceTable>> findTable(const std::string& name);

  EngineOptions m_options;
  sqlite3* m_db = nullptr;
  std::unique_ptr<Internal> m_internal;
  std::map<std::string, std::unique_ptr<SourceTable>> m_sources;  // by lower-case name
  std::atomic<bool> m_interrupted{false};
  friend class Statement;
};

// A column of a statement's result.
struct ColumnInfo {
  std::string name;
  // The field a column reads as it is (a plain column of a table); nullopt
  // for an expression.
  std::optional<table::Field> field;
  std::string table;  // the table of that field, as the statement named it
};

class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& text() const { return m_text; }
  bool readsOnly() const;  // no INSERT, UPDATE or DELETE
  int parameterCount() const;
  // The name of parameter `i` (1-based) without its mark (":x" gives "x");
  // empty for "?".
  std::string parameterName(int i) const;
  // The 1-based index of parameter `name` (with or without its mark), 0 when none.
  int parameterIndex(std::string_view name) const;
  Status bind(int i, const Value& v);
  Status clearBindings();

  // The next row: true when there is one, false at the end.
  Result<bool> step();
  Status reset();
  int columnCount() const;
  const ColumnInfo& column(int i) const;
  // The current row's value of column `i` as SQL has it (values.h).
  sqlite3_value* sqlValue(int i) const;
  Value value(int i) const;
  // Text of column `i` as SQLite writes it (NULL: empty, REAL: 15 digits).
  std::string text(int i) const;
  bool isNull(int i) const;
  // Rows changed by the statement's last run.
  std::int64_t changes() const { return m_changes; }
  // The tables the statement reads or writes, as it names them.
  const std::set<std::string>& tables() const { return m_tables; }
  sqlite3_stmt* handle() const { return m_stmt; }

 private:
  friend class Engine;
  Statement() = default;
  Status describe();
  Engine* m_engine = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  std::string m_text;
  std::vector<ColumnInfo> m_columns;
  std::set<std::string> m_tables;
  std::int64_t m_changes = 0;
};

// The message of SQLite's last failure on `db`, in the engine's words.
std::string lastError(sqlite3* db);

}  // namespace tabula::sql
