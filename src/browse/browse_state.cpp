/*
 * Keeps the order and filter a browse window remembers and builds its caption from them. A tool
 * result is either stored trimmed or, when it is the cancel marker, clears the remembered text and
 * returns false.
 */
#include "browse/browse_state.h"

#include "shell/shared_routines.h"

namespace browse {

bool isCancelMarker(const std::string& result) { return shell::alltrim(result) == kCancelMarker; }

std::string BrowseState::caption(std::uint64_t count) const {
  std::string c = baseCaption + " (" + shell::groupedCount(count) + " records)";
  if (!order.empty()) c += " - Order Set To " + order;
  if (!filter.empty()) c += " - Filter Set To " + filter;
  return c;
}

bool BrowseState::takeFilterResult(const std::string& result) {
  if (isCancelMarker(result)) {
    filter.clear();
    return false;
  }
  filter = shell::alltrim(result);
  return true;
}

bool BrowseState::takeOrderResult(const std::string& result) {
  if (isCancelMarker(result)) {
    order.clear();
    return false;
  }
  order = shell::alltrim(result);
  return true;
}

// A cancelled run returns before hasIndexes is touched, so an index noted earlier stays noted.
bool BrowseState::takeIndexResult(const std::string& result) {
  if (!takeOrderResult(result)) return false;
  hasIndexes = true;
  return true;
}

// An alias that is not open, or a failed count, gives a caption with 0 records.
std::string updatecaption(tabula::table::WorkAreaSet& areas, const BrowseState& state) {
  std::uint64_t count = 0;
  if (auto* t = areas.table(state.alias)) {
    if (auto c = t->visibleCount()) count = *c;
    (void)t->goTop();
  }
  return state.caption(count);
}

}  // namespace browse
