#pragma once
// A result set of text columns built by hand, as a catalogue or a statement
// would give it ("" stands for a null).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabula/odbc/result_sink.h"

namespace explorertest {

inline tabula::odbc::ResultSet rowsOf(const std::vector<std::string>& names,
                                      const std::vector<std::vector<std::string>>& rows) {
  tabula::odbc::ResultSet rs;
  std::vector<tabula::odbc::ResultColumn> columns;
  for (const auto& n : names) {
    tabula::odbc::ResultColumn c;
    c.name = n;
    c.fieldType = 'C';
    c.width = 128;
    c.size = 128;
    columns.push_back(c);
  }
  EXPECT_TRUE(rs.begin(columns));
  for (const auto& row : rows) {
    std::vector<tabula::Value> cells;
    for (const auto& v : row)
      cells.push_back(v.empty() ? tabula::Value::null(tabula::ValueType::Character) : tabula::Value::character(v));
    EXPECT_TRUE(rs.append(cells, 1));
  }
  rs.end();
  return rs;
}

}  // namespace explorertest
