/*
 * Turns the tags of a table's structural index into sorted rows for display, and hands back the
 * displayed key of the current order on the way.
 */
#include "browse/tag_names.h"

#include <algorithm>

#include "shell/shared_routines.h"

namespace browse {

namespace {
// Changes ASCII letters only; other bytes stay as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
}  // namespace

std::vector<TagNameRow> buildCurTagNames(const tabula::table::Table& table,
                                         std::string_view currentOrder, std::string* currentKey) {
  std::vector<TagNameRow> rows;
  // A table without a structural index yields just the blank row.
  if (auto* index = table.structuralIndex()) {
    for (const auto& tag : index->tags()) {
      TagNameRow row;
      row.tagname = shell::xproper(tag.name);
      row.keyexpr = shell::xproperExpression(tag.key);
      if (!tag.forExpr.empty()) row.keyexpr += " For " + shell::xproperExpression(tag.forExpr);
      if (tag.descending) row.keyexpr += " Desc";
      // Without a match *currentKey is not touched, so the caller's initial value remains.
      if (currentKey && !currentOrder.empty() && upper(tag.name) == upper(currentOrder))
        *currentKey = row.keyexpr;
      rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TagNameRow& a, const TagNameRow& b) { return a.tagname < b.tagname; });
  // Inserted after the sort, so the blank row is first whatever the tags are called.
  rows.insert(rows.begin(), TagNameRow{});
  return rows;
}

}  // namespace browse
