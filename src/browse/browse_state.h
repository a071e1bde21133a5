#pragma once
// BrowseState: what every browse window remembers between its tools (the
// SQL result browse, the remote table browse, the local browse): the table
// name and alias, the base caption, the order and filter last applied in
// the window, whether an index was built in it; the caption rule and the
// handling of the tools' results (the cancel marker).
// Single-threaded.

#include <cstdint>
#include <string>

#include "tabula/table/work_areas.h"

namespace browse {

// The text the order, filter and index tools return when nothing was
// applied: the one character of code 255 (ÿ), held as UTF-8 like every
// text, so that it survives every conversion to and from the forms.
inline constexpr const char* kCancelMarker = "\xC3\xBF";
// True for the cancel marker (blanks around it ignored).
bool isCancelMarker(const std::string& result);

struct BrowseState {
  std::string tableName;    // ctable_name
  std::string alias;        // ctable_alias
  std::string baseCaption;  // cbasecaption
  std::string order;        // ctableorder: order last applied, empty at first
  std::string filter;       // ctablefilter: filter last applied, empty at first
  bool hasIndexes = false;  // bhasindexes

  // base + " (" + count + " records)" + " - Order Set To " + order (when
  // remembered) + " - Filter Set To " + filter (when remembered).
  std::string caption(std::uint64_t count) const;

  // The result of Set Filter: the cancel marker forgets the remembered
  // filter and returns false (nothing to redraw); otherwise it is
  // remembered and true is returned.
  bool takeFilterResult(const std::string& result);
  // Set Order and Index On; Index On also sets hasIndexes.
  bool takeOrderResult(const std::string& result);
  bool takeIndexResult(const std::string& result);
};

// updatecaption: counts the rows the table presents now (its filter and the
// deleted setting applied), goes to the first row and returns the caption.
std::string updatecaption(tabula::table::WorkAreaSet& areas, const BrowseState& state);

}  // namespace browse
