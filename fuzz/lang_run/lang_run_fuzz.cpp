// libFuzzer target: any bytes as a program, run (when it compiles) in a
// directory holding PEOPLE (NAME, AGE, CITY) with its compound index, with
// file writes off: the runner must neither crash nor hang nor change any
// file, whatever the statements. The run is bounded in statements and in
// the memory the program holds (it stops past 512 MB).

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/source.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

namespace fs = std::filesystem;
using namespace tabula;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory and what its files held when it was made.
struct Directory {
  std::string path;
  std::string dbf, cdx;
};

const Directory& directory() {
  static const Directory dir = [] {
    fs::path p = fs::temp_directory_path() / ("qm_fuzz_lang_run_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    cdx::registerCompoundIndex();
    auto t = table::Table::create((p / "people.dbf").string(),
                                  {table::makeField("NAME", table::FieldType::Character, 10),
                                   table::makeField("AGE", table::FieldType::Numeric, 3),
                                   table::makeField("CITY", table::FieldType::Character, 8)});
    if (!t) std::abort();
    const char* rows[][3] = {{"Ann", "30", "Oslo"}, {"Bob", "45", "Bergen"}, {"Cid", "22", "Oslo"},
                             {"Dan", "61", "Tromso"}, {"Eve", "38", "Bergen"}};
    for (auto& r : rows)
      if (!(*t)->appendRow({Value::character(r[0]), Value::number(std::stod(r[1])), Value::character(r[2])}))
        std::abort();
    if (!(*t)->close()) std::abort();
    table::WorkAreaSet areas;
    table::OpenOptions o;
    o.exclusive = true;
    if (!areas.use((p / "people.dbf").string(), "", o)) std::abort();
    expr::MemoryVariables vars;
    lang::Runner indexer(areas, vars);
    auto program = lang::compileProgram("INDEX ON name TAG name\nINDEX ON age TAG age\n");
    if (!program->errors.empty() || !indexer.run(*program) || indexer.errorCount()) std::abort();
    (void)areas.closeAll();
    Directory d;
    d.path = p.string();
    d.dbf = contents(p / "people.dbf");
    d.cdx = contents(p / "people.cdx");
    if (d.cdx.empty()) std::abort();
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Directory& dir = directory();
  std::string text = lang::decodeSource(std::string_view(reinterpret_cast<const char*>(data), size));
  auto program = lang::compileProgram(text);
  if (!program->errors.empty()) return 0;
  {
    EnvironmentGuard keep;
    Environment::current().defaultDirectory = dir.path;
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    lang::Runner runner(areas, variables);
    runner.setFileWrites(false);
    int steps = 0;
    runner.setPoll([&] { return ++steps > 5000 || __sanitizer_get_current_allocated_bytes() > (512u << 20); });
    (void)runner.run(*program);
    (void)areas.closeAll();
  }
  // Nothing the program did reached the files.
  if (contents(fs::path(dir.path) / "people.dbf") != dir.dbf || contents(fs::path(dir.path) / "people.cdx") != dir.cdx)
    std::abort();
  for (const auto& e : fs::directory_iterator(dir.path))
    if (e.path().filename() != "people.dbf" && e.path().filename() != "people.cdx") std::abort();
  return 0;
}
