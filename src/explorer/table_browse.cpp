#include "explorer/table_browse.h"

#include <chrono>

#include "browse/interruptible_fetch.h"
#include "script/export_to_file_sql.h"
#include "shell/desktop.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/odbc/cursor_sink.h"
#include "tabula/odbc/handles.h"

namespace explorer {

using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageIcon;

namespace {

constexpr const char* kCR = "\r";
constexpr const char* kBrowseCaption = "Browse Table";

// Puts the connection's query time-out back on every path.
class QueryTimeoutGuard {
 public:
  // The old time-out is read in the initializer list, before the body overwrites it; reading it
  // any later would make the destructor put the temporary value back.
  QueryTimeoutGuard(tabula::odbc::Connection& c, int seconds) : m_c(c), m_old(c.queryTimeout()) {
    (void)m_c.setProperty("QueryTimeOut", seconds);
  }
  ~QueryTimeoutGuard() { (void)m_c.setProperty("QueryTimeOut", m_old); }

 private:
  tabula::odbc::Connection& m_c;
  int m_old;
};

}  // namespace

// Shows no message itself: `failure` is filled only when the statement does not execute, and each
// caller words its own error from it.
std::optional<std::uint64_t> countRows(tabula::odbc::Connection& connection, const CatalogueTable& table,
                                       SqlFailure& failure) {
  tabula::odbc::ResultSet counted("SQLcurCount");
  auto r = connection.execute(rowCountStatement(tableReference(connection, table)), counted);
  if (!r) {
    failure = sqlFailure(r.status(), &connection);
    return std::nullopt;
  }
  return countOf(counted);
}

bool confirmLargeTable(const CatalogueTable& table, std::uint64_t count, const std::string& caption) {
  // The limit itself passes without a question: 30,000 rows return true at once, 30,001 rows ask.
  // An answer other than Yes counts as a refusal.
  if (count <= 30000) return true;
  return shell::messageBox(caption,
                           tableTitle(table.table_name, table.table_owner) + " has " + shell::groupedCount(count) +
                               " rows. " + "It may take a while to process it, depending on your database server." +
                               kCR + kCR + "Do you want to continue processing ?",
                           MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes;
}

// A failure leaves `cursor` null after its message has been shown, so callers return without a
// second message.
RemoteFetch fetchRemoteTable(tabula::odbc::Connection& connection, const CatalogueTable& table, std::uint64_t count,
                             const std::string& caption, const std::string& prepareLead) {
  RemoteFetch out;
  // The prepare and the fetch run with the asynchronous mode off. The earlier mode has no guard
  // object and is put back by hand, once on the prepare failure and once right after the fetch, so
  // a new return between those points must restore it too.
  const bool wasAsync = connection.asynchronous();
  (void)connection.setProperty("Asynchronous", 0);
  QueryTimeoutGuard timeout(connection, 300);
  auto prepared = connection.prepare("Select * From " + tableReference(connection, table));
  if (!prepared) {
    shell::clearmessage();
    const SqlFailure f = sqlFailure(prepared.status(), &connection);
    shell::messageBox(caption,
                      "SQL error (" + std::to_string(f.number) + ") issuing Select * From, procedure BrowseTableSQL." +
                          kCR + kCR + prepareLead + f.text,
                      MessageIcon::Stop);
    (void)connection.setProperty("Asynchronous", wasAsync ? 1 : 0);
    return out;
  }
  shell::clearmessage();
  tabula::odbc::CursorSink sink;
  browse::FetchOptions options;
  options.caption = caption;
  // This count comes from an earlier, separate statement, so the table may have changed since. The
  // number of rows really fetched has to be read from the cursor.
  options.knownCount = count;
  browse::FetchOutcome fetched = browse::interruptibleFetch(connection, **prepared, sink, options);
  (void)connection.setProperty("Asynchronous", wasAsync ? 1 : 0);
  out.interrupted = fetched.interrupted;
  // After an interruption the outcome is not examined: stopping is the user's choice, not an
  // error, and the rows that arrived so far are kept by the code below.
  if (!fetched.interrupted) {
    const auto& outcome = fetched.outcome;
    if (!outcome || outcome->timedOut || outcome->cancelled) {
      SqlFailure f;
      // Without an outcome the status carries the error. With one that timed out or was cancelled
      // there is no failed status to read, so the connection's last error is used, or a fixed
      // sentence when that is empty.
      if (!outcome) {
        f = sqlFailure(outcome.status(), &connection);
      } else {
        f.number = connection.lastError().native;
        f.text = connection.lastError().empty() ? "The statement was stopped before all rows were fetched."
                                                : shell::alltrim(connection.lastError().message);
      }
      shell::messageBox(caption,
                        "SQL error (" + std::to_string(f.number) + ") issuing Select * From, procedure BrowseTableSQL." +
                            kCR + kCR + f.text,
                        MessageIcon::Stop);
      return out;
    }
  }
  out.cursor = sink.takeCursor();
  return out;
}

// `seconds` holds whole seconds with the fraction cut off, so 0 means that less than one second
// passed. Twelve rows in 3.8 seconds read "(12 records in 3 seconds)".
std::string fetchedCaption(const std::string& name, std::uint64_t rows, long long seconds) {
  return "Browse of table " + name + " (" + shell::groupedCount(rows) + " records in " +
         (seconds > 0 ? std::to_string(seconds) + " seconds)" : std::string(" less than 1 second)"));
}

std::string fileNameFor(const std::string& tableName) {
  std::string out;
  // The unsigned type matters: with a signed char, bytes above 127 would be negative, fall below
  // 32 and turn into underscores. For example "a/b:c. " first becomes "a_b_c. " and then loses its
  // trailing blank and dot, giving "a_b_c"; a name of dots alone ends up empty and becomes
  // "table".
  for (unsigned char c : tableName) {
    const bool bad = c < 32 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos;
    out += bad ? '_' : static_cast<char>(c);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? std::string("table") : out;
}

TableBrowse::TableBrowse(bool menuVariant, tabula::table::WorkAreaSet& areas, browse::BrowseState state)
    : CursorBrowse("frmSQLtableBrowse", menuVariant, areas, std::move(state), DisabledBars::Greyed) {}

void TableBrowse::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  if (!ready()) return;
  script::exporttofilesql(m_areas, m_state.alias,
                          shell::properPath(shell::globals().gprogramdir + fileNameFor(m_state.tableName) + ".xls"),
                          "Copy Table Records to a File");
}

void browsetablesql(tabula::table::WorkAreaSet& areas, const CatalogueTable& table) {
  QM_TRACE();
  auto& g = shell::globals();
  tabula::odbc::Connection* connection = tabula::odbc::connectionOf(g.gsqlhandle);
  if (!connection) return;
  shell::sendmessage("Verifying table row count...");
  SqlFailure failure;
  const auto count = countRows(*connection, table, failure);
  if (!count) {
    shell::clearmessage();
    shell::messageBox(kBrowseCaption,
                      "SQL error (" + std::to_string(failure.number) + ") issuing Select Count, procedure BrowseTableSQL." +
                          kCR + kCR + failure.text,
                      MessageIcon::Stop);
    return;
  }
  shell::clearmessage();
  if (*count == 0) {
    shell::messageBox(kBrowseCaption, tableTitle(table.table_name, table.table_owner) + " has no rows to browse.",
                      MessageIcon::Information);
    return;
  }
  if (!confirmLargeTable(table, *count, kBrowseCaption)) return;
  if (areas.table(kRemoteBrowseAlias)) (void)areas.close(kRemoteBrowseAlias);
  shell::sendmessage("Prepairing to fetch records from remote source. Please wait...");
  const auto start = std::chrono::steady_clock::now();
  RemoteFetch fetched = fetchRemoteTable(*connection, table, *count, kBrowseCaption, "");
  shell::clearmessage();
  if (!fetched.cursor) return;
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t rows = fetched.cursor->recordCount();
  if (!areas.adopt(std::move(fetched.cursor), kRemoteBrowseAlias)) return;
  (void)areas.select(kRemoteBrowseAlias);
  browse::BrowseState state;
  state.tableName = table.table_name;
  state.alias = kRemoteBrowseAlias;
  state.baseCaption = "Browse of table " + table.table_name;
  TableBrowse form(g.gformshavemenus, areas, state);
  form.ccaption = fetchedCaption(table.table_name, rows, seconds);
  {
    shell::TemporarySwitch safety(&tabula::Environment::safety, false);
    shell::Desktop::current().showForm(form);
    shell::endMenuWait();
  }
  if (areas.table(kRemoteBrowseAlias)) (void)areas.close(kRemoteBrowseAlias);
}

void copyTableTo(tabula::table::WorkAreaSet& areas, CatalogueTable& table) {
  QM_TRACE();
  constexpr const char* kCaption = "Copy To";
  constexpr const char* kAlias = "SQLcurCopyTo";
  tabula::odbc::Connection* connection = tabula::odbc::connectionOf(shell::globals().gsqlhandle);
  if (!connection) return;
  shell::sendmessage("Verifying table row count...");
  SqlFailure failure;
  std::optional<std::uint64_t> count;
  {
    // Unlike the browse, the count here also runs with the asynchronous mode off and a time-out of
    // 300 seconds. The block ends both settings before any message is shown; the fetch later
    // applies its own.
    const bool wasAsync = connection->asynchronous();
    (void)connection->setProperty("Asynchronous", 0);
    QueryTimeoutGuard timeout(*connection, 300);
    count = countRows(*connection, table, failure);
    (void)connection->setProperty("Asynchronous", wasAsync ? 1 : 0);
  }
  if (!count) {
    shell::clearmessage();
    shell::messageBox(kCaption,
                      std::string("Unexpected SqlExec () error. Copy To will not be executed. Sorry.") + kCR + kCR +
                          "SQL error (" + std::to_string(failure.number) +
                          ") issuing Select Count, procedure ShowTableList.cmdCopyTo.Click." + kCR + kCR + failure.text,
                      MessageIcon::Stop);
    return;
  }
  // Stored before the checks below, so the caller's row gets the count even when it is 0 or the
  // user declines. After a failed count the old value stays.
  table.reccount = *count;
  shell::clearmessage();
  if (*count == 0) {
    shell::messageBox(kCaption, tableTitle(table.table_name, table.table_owner) + " has no rows to copy.",
                      MessageIcon::Information);
    return;
  }
  if (!confirmLargeTable(table, *count, kCaption)) return;
  if (areas.table(kAlias)) (void)areas.close(kAlias);
  shell::sendmessage("Prepairing to fetch records. Please wait...");
  RemoteFetch fetched = fetchRemoteTable(*connection, table, *count, kCaption, "");
  shell::clearmessage();
  if (!fetched.cursor) return;
  if (!areas.adopt(std::move(fetched.cursor), kAlias)) return;
  script::exporttofilesql(areas, kAlias,
                          shell::properPath(shell::globals().gprogramdir + fileNameFor(table.table_name) + ".xls"),
                          "Copy Table Records to a File");
  if (areas.table(kAlias)) (void)areas.close(kAlias);
}

}  // namespace explorer
