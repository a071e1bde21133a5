/*
 * Polls a running query from the calling thread, turning its row count into a progress text and
 * the Esc key into a question about stopping. Input is held and asynchronous mode requested before
 * the start, and both are undone on the single way out, whether the start failed, the user stopped
 * or the rows ran out. Once started, the query is waited for even after a cancel, so callers must
 * read interrupted beside the outcome.
 */
#include "browse/interruptible_fetch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "shell/desktop.h"
#include "shell/shared_routines.h"

namespace browse {

std::string stopFetchingQuestion() {
  return std::string("Interrupted. Do you want to stop record fetching ?") + "\r\r" +
         "Warning: Some ODBC drivers don't deal properly with SQLCancel() calls " +
         "that are used to end pending SQLExec () operations, causing subsequent " +
         "SQLExec(), SQLTables() and so on, to cause errors." + "\r\r" +
         "If that happens, close the connection (in 'Conection Manager') and create it again.";
}

FetchOutcome interruptibleFetch(tabula::odbc::Connection& connection, tabula::odbc::Query& query,
                                tabula::odbc::RowSink& sink, const FetchOptions& options) {
  auto& desk = shell::Desktop::current();
  FetchOutcome result;
  (void)connection.setProperty("FetchSize", 300);
  (void)connection.setProperty("Asynchronous", 1);
  // The poll that follows drops a key noted earlier; a leftover Esc would otherwise raise the
  // question at once.
  desk.holdInput(true);
  (void)desk.pollKeyboard();
  desk.setMessageLine(" Prepairing to fetch records. Please wait...");
  tabula::Status started = query.start(sink);
  if (started) {
    // The largest size_t means that no count has been shown yet.
    std::size_t shown = static_cast<std::size_t>(-1);
    // The pause is capped at 50 ms to keep Esc responsive: a wait time of 100 gives 50, one of 20
    // stays 20.
    const auto pause = std::chrono::milliseconds(std::min(connection.waitTime(), 50));
    while (query.running()) {
      const std::size_t fetched = query.rowsFetched();
      if (fetched != shown && fetched > 0) {
        std::string line = " " + shell::groupedCount(fetched) + " records already fetched";
        if (options.knownCount > 0) {
          // Rounded down, so 999 of 1000 rows shows 99 % and 100 % appears only once the known
          // count is reached.
          const double percent = std::floor(static_cast<double>(fetched) * 100.0 / static_cast<double>(options.knownCount));
          line += " (" + std::to_string(static_cast<long long>(percent)) + " % done)   Press <Esc> to interrupt";
        } else {
          line += ". Press <Esc> to interrupt";
        }
        desk.setMessageLine(line);
        shown = fetched;
      }
      if (desk.pollKeyboard() == shell::PolledKey::Escape) {
        if (shell::messageBox(options.caption, stopFetchingQuestion(), shell::MessageIcon::Exclamation,
                              shell::MessageButtons::YesNo, 2) == shell::MessageAnswer::Yes) {
          (void)connection.setProperty("Asynchronous", 0);
          query.cancel();
          result.interrupted = true;
          break;
        }
        // The keys that answered the question (an Esc for No) ask nothing more.
        (void)desk.pollKeyboard();
      }
      std::this_thread::sleep_for(pause);
    }
    result.outcome = query.wait();
  } else {
    result.outcome = started;
  }
  (void)connection.setProperty("Asynchronous", 0);
  (void)connection.setProperty("FetchSize", -1);
  desk.holdInput(false);
  (void)desk.pollKeyboard();
  desk.setMessageLine("");
  return result;
}

}  // namespace browse
