#pragma once
// browsetablesql: the remote table browse (frmSQLtableBrowse / M). The row
// count is asked first; the rows are fetched through the interruptible
// fetch into the local cursor CurSQLbrowse, through the spilling cursor path,
// and browsed with the shared grid and its tools. Nothing is ever written
// back to the server. fetchRemoteTable is shared with the table list's
// Copy To. Logic only; the Qt form is in src/explorer/qt/explorer_forms.cpp.
// Single-threaded (the statement runs on the layer's worker).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browse/cursor_browse.h"
#include "explorer/catalogue.h"
#include "tabula/table/work_areas.h"

namespace explorer {

inline constexpr const char* kRemoteBrowseAlias = "CurSQLbrowse";

// The row count of a table, or nothing after a failure (reported with
// `failureText` + the driver's number and text, see the callers).
std::optional<std::uint64_t> countRows(tabula::odbc::Connection& connection, const CatalogueTable& table,
                                       SqlFailure& failure);

// "Table x (o) has n rows. It may take a while ..." asked when the count is
// above 30,000; true to go on.
bool confirmLargeTable(const CatalogueTable& table, std::uint64_t count, const std::string& caption);

struct RemoteFetch {
  std::unique_ptr<tabula::table::Table> cursor;  // nullptr: nothing to show
  bool interrupted = false;
};
// Prepares and fetches "Select * From " + reference with the interruptible
// fetch. A failure to prepare is reported with `prepareLead` before the
// driver's text; a failure or time-out after the prepare is an error too,
// and no rows are kept; rows are kept only after the user's interruption.
RemoteFetch fetchRemoteTable(tabula::odbc::Connection& connection, const CatalogueTable& table, std::uint64_t count,
                             const std::string& caption, const std::string& prepareLead);

class TableBrowse : public browse::CursorBrowse {
 public:
  TableBrowse(bool menuVariant, tabula::table::WorkAreaSet& areas, browse::BrowseState state);
  // The result-set export dialog with "Copy Table Records to a File".
  void cmdcopyto() override;
};

// The browse caption after the fetch.
std::string fetchedCaption(const std::string& name, std::uint64_t rows, long long seconds);

// A file name for a table name: characters a file name cannot hold become "_".
std::string fileNameFor(const std::string& tableName);

void browsetablesql(tabula::table::WorkAreaSet& areas, const CatalogueTable& table);

}  // namespace explorer

namespace explorer {

// The table list's Copy To: counts, asks above 30,000 rows, fetches into
// SQLcurCopyTo and opens the result-set export dialog with it. The row's
// count is written into `table`.
void copyTableTo(tabula::table::WorkAreaSet& areas, CatalogueTable& table);

}  // namespace explorer
