#pragma once
// CurTagNames: the tag list of the order tools and the local export dialog.
// A blank first row (choosing it means no order), then one row per tag of
// the table's structural index, in tag-name order.

#include <string>
#include <string_view>
#include <vector>

#include "tabula/table/table.h"

namespace browse {

struct TagNameRow {
  std::string tagname;  // proper-cased
  // Displayed key: the key expression proper-cased, then " For " and the
  // tag's filter proper-cased when it has one, then " Desc" when descending.
  std::string keyexpr;
};

// Builds the list for `table`; `currentKey` (when given) receives the
// displayed key of the tag named `currentOrder` (compared without case).
std::vector<TagNameRow> buildCurTagNames(const tabula::table::Table& table,
                                         std::string_view currentOrder,
                                         std::string* currentKey = nullptr);

}  // namespace browse
