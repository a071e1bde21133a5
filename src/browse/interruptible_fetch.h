#pragma once
// The interruptible fetch every remote browse uses (the SQL command window,
// the remote table browse, the remote table list's Copy To): a prepared
// statement runs asynchronously while this polls it on the user-interface
// thread, shows the rows actually fetched on the main window's message line
// and reads the keyboard; Esc asks whether to stop. While it runs, input to
// the forms is held back (only Esc is noted for the poll); the question
// itself takes input.
// Single-threaded (the statement runs on the layer's worker).

#include <cstdint>
#include <string>

#include "tabula/core/result.h"
#include "tabula/odbc/connection.h"

namespace browse {

struct FetchOptions {
  std::string caption;          // caption of the Esc question
  std::uint64_t knownCount = 0; // rows expected; > 0 adds the percentage done
};

struct FetchOutcome {
  tabula::Result<tabula::odbc::ExecOutcome> outcome{tabula::odbc::ExecOutcome{}};
  bool interrupted = false;  // the user answered Yes to the Esc question
};

// Runs `query` into `sink`: rows per fetch 300 and asynchronous mode while
// it runs, both put back afterwards.
FetchOutcome interruptibleFetch(tabula::odbc::Connection& connection, tabula::odbc::Query& query,
                                tabula::odbc::RowSink& sink, const FetchOptions& options);

// The Esc question's text.
std::string stopFetchingQuestion();

}  // namespace browse
