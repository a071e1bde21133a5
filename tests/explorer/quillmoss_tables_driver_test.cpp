// The remote explorer over the Quillmoss Tables ODBC driver (engine Tabula):
// the folder's tables with their row counts, and the index listing that the
// engine's probe "Select Tag (n) ... Where RecNo () = 1" gives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "explorer/table_indexes.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/handles.h"

#ifdef QM_TABLES_DRIVER

namespace {

namespace fs = std::filesystem;

TEST(QuillmossTablesDriver, ExplorerListsTablesAndTheirTags) {
  const fs::path dir = fs::temp_directory_path() / ("qm_explorer_tables_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  const std::string fx = std::string(std::getenv("QM_FIXTURES")) + "/xbase/indexed/";
  for (const char* n : {"rooms.dbf", "rooms.cdx"}) {
    fs::copy_file(fx + n, dir / "data" / n);
    fs::permissions(dir / "data" / n, fs::perms::owner_write, fs::perm_options::add);
  }
  std::ofstream(dir / "odbcinst.ini") << "[Quillmoss Tables]\nDriver=" << QM_TABLES_DRIVER << "\n";
  std::ofstream(dir / "odbc.ini") << "";
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);

  shell::globals() = shell::Globals{};
  auto conn = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_TABLES_DRIVER + ";Database=" + (dir / "data").string());
  ASSERT_TRUE(conn) << conn.status().message();
  const int handle = tabula::odbc::registerConnection(std::move(conn).value());
  auto& g = shell::globals();
  g.gsqlhandle = handle;
  g.gsqlengine = "V";
  g.gsqlenginename = "Tabula";
  g.gsqldatasource = "QuillmossTables";
  testsupport::ScriptedDesktop desk;
  std::vector<std::string> shown;
  std::vector<std::uint64_t> counts;
  std::string indexes;
  desk.onForm<explorer::TableList>([&](explorer::TableList& f) {
    f.cmdallrows();
    for (const auto& t : f.CurOTables) {
      shown.push_back(t.table_name);
      counts.push_back(t.reccount);
    }
    indexes = explorer::buildindexesstringsql(f.CurOTables.at(0), false);
  });
  explorer::showtablelist();
  EXPECT_EQ(shown, std::vector<std::string>{"rooms"});
  EXPECT_EQ(counts, std::vector<std::uint64_t>{42});
  // Five tags, in order (the keys are all eight characters long, so none is filled).
  EXPECT_EQ(indexes,
            "Index On Roomname Tag Roomname\rIndex On Facility Tag Facility\rIndex On Roomname Tag Audio\r"
            "Index On Roomname Tag Main\rIndex On Roomname Tag Film\r");
  ASSERT_FALSE(desk.messages.empty());
  EXPECT_EQ(desk.messages[0].text, "42 total number of rows for all 1 tables listed.");
  (void)tabula::odbc::disconnectHandle(handle);
  fs::remove_all(dir);
}

}  // namespace

#endif
