#pragma once
// Helpers shared by the tests of tables with their compound index: the table
// engine's names, a table's directory emptied before it is made, the table
// of the bulk-change tests, and the end of a child process.

#ifndef _WIN32
#include <sys/types.h>
#include <sys/wait.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdx_test_support.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace cdxtest {

namespace fs = std::filesystem;
using tabula::Status;
using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;
using tabula::table::OpenOptions;
using tabula::table::RecordNumber;
using tabula::table::Table;

// Removes every file in the directory that holds (or will hold) `file`.
inline void emptyDirectoryOf(const std::string& file) {
  for (const auto& e : fs::directory_iterator(fs::path(file).parent_path())) fs::remove(e.path());
}

// Names that run against the ids, so that an order by name is not the record order.
inline std::string bulkNameOf(int id) { return "n" + std::to_string(100000 - id); }

// The bulk-change tests' table: ID N(6), NAME C(12), AMOUNT N(10, 2), then
// `extra` fields (given `extraValues`, blank past their end); every third
// row deleted; tags on the names, the amounts and the rows not deleted.
inline void makeBulkTable(const std::string& path, int rows, const tabula::table::FieldList& extra = {},
                          const std::vector<Value>& extraValues = {}) {
  tabula::table::FieldList fields = {makeField("ID", FieldType::Numeric, 6),
                                     makeField("NAME", FieldType::Character, 12),
                                     makeField("AMOUNT", FieldType::Numeric, 10, 2)};
  fields.insert(fields.end(), extra.begin(), extra.end());
  auto t = Table::create(path, fields);
  ASSERT_TRUE(t.isOk()) << t.status().message();
  for (int id = 1; id <= rows; ++id) {
    std::vector<Value> values = {Value::number(id), Value::character(bulkNameOf(id)), Value::number(id)};
    values.insert(values.end(), extraValues.begin(), extraValues.end());
    auto r = (*t)->appendRow(values);
    EXPECT_TRUE(r.isOk());
    if (id % 3 == 0) {
      EXPECT_TRUE((*t)->setDeleted(*r, true));
    }
  }
  EXPECT_TRUE(indexOn(**t, {"NAME", "UPPER(NAME)", "", false, false, false}));
  EXPECT_TRUE(indexOn(**t, {"AMOUNT", "AMOUNT", "", false, false, false}));
  EXPECT_TRUE(indexOn(**t, {"LIVE", "ID", ".NOT. DELETED()", false, false, false}));
  EXPECT_TRUE((*t)->close());
}

#ifndef _WIN32
// (Processes are forked only where there is fork(): the test files that do
// are left out of the Windows build.)
// Waits for a child that was to be killed in the middle of its operation:
// true when it died by a signal; a child that ran to its end must have
// exited with 0 (its operation succeeded).
inline bool childWasKilled(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the operation itself failed";
  }
  return WIFSIGNALED(status);
}

// Waits for a child that must end on its own with 0.
inline void expectChildSucceeded(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

}  // namespace cdxtest
