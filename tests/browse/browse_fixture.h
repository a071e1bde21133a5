/*
 * Gives the browse tests a cursor of twelve rows, open under the alias SQLcurSelect in a work area
 * set that belongs to the test object. SetUp resets the shell globals and switches the deleted
 * setting on before it builds the rows; TearDown puts back that setting alone. The helpers find
 * the cursor through its alias, so they need a SetUp that got as far as the adopt call.
 */
#pragma once
// A cursor of a few rows in fresh work areas, with the scripted desktop.

#include <gtest/gtest.h>

#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace browsetest {

using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;

class BrowseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    shell::globals() = shell::Globals{};
    m_deleted = tabula::Environment::current().deleted;
    tabula::Environment::current().deleted = true;
    // Tests address the columns by position, from 0 for ID to 3 for NOTES. AMOUNT declares no
    // decimals although its values have fractions, such as 1.25 in row 1.
    auto c = tabula::table::Table::cursor({makeField("ID", FieldType::Numeric, 6, 0),
                                           makeField("NAME", FieldType::Character, 12),
                                           makeField("AMOUNT", FieldType::Double, 8, 0),
                                           makeField("NOTES", FieldType::Memo)});
    ASSERT_TRUE(c);
    const char* names[] = {"ann", "bob", "cy", "dee", "eve", "fay", "guy", "hal", "ivy", "jo", "kim", "lu"};
    for (int i = 0; i < 12; ++i)
      ASSERT_TRUE((*c)->appendRow({Value::number(i + 1), Value::character(names[i]),
                                   Value::number((i + 1) * 1.25), Value::character(i == 0 ? "first note" : "")}));
    ASSERT_TRUE(areas.adopt(std::move(c.value()), "SQLcurSelect"));
    ASSERT_TRUE(table()->goTop());
  }
  void TearDown() override { tabula::Environment::current().deleted = m_deleted; }

  tabula::table::Table* table() { return areas.table("SQLcurSelect"); }
  std::uint64_t visible() { return *table()->visibleCount(); }
  // Goes by record number and not by visible row, so flagged rows that the deleted setting hides
  // are counted too.
  std::uint64_t flagged() {
    std::uint64_t n = 0;
    for (tabula::table::RecordNumber r = 1; r <= table()->recordCount(); ++r) n += *table()->isDeleted(r);
    return n;
  }

  tabula::table::WorkAreaSet areas;
  testsupport::ScriptedDesktop desk;
  bool m_deleted = true;
};

}  // namespace browsetest
