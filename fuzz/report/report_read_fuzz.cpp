// libFuzzer target: any bytes as a report definition. Reading must give a
// definition or a clear message naming the file; a definition that reads
// must be written and read back the same, and lay out over a few rows (with
// small limits of pages and printed items) into pages and their text
// without crashing or hanging.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tabula/core/environment.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

namespace tr = tabula::report;
namespace tt = tabula::table;

const std::string& scratch() {
  static const std::string dir = [] {
    auto p = std::filesystem::temp_directory_path() / ("qm_fuzz_report_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

// REGION, NAME, AMOUNT: the fields the seed definitions name.
void openRows(tt::WorkAreaSet& areas) {
  auto c = tt::Table::cursor({tt::makeField("REGION", tt::FieldType::Character, 5),
                              tt::makeField("NAME", tt::FieldType::Character, 20),
                              tt::makeField("AMOUNT", tt::FieldType::Numeric, 8, 2)});
  if (!c) std::abort();
  const char* rows[][2] = {{"A", "Ann"}, {"A", "Bob"}, {"B", "Cid"}, {"C", "Dan"}};
  double amount = 1.5;
  for (auto& r : rows)
    if (!(*c)->appendRow({tabula::Value::character(r[0]), tabula::Value::character(r[1]),
                          tabula::Value::number(amount++)}))
      std::abort();
  if (!areas.adopt(std::move(c).value(), "SALES")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = scratch() + "/f.tbr";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto def = tr::loadReport(file);
  if (!def) {
    if (def.status().message().find(file) == std::string::npos) std::abort();
    return 0;
  }
  // What is written reads back as the same definition.
  const std::string again = scratch() + "/again.tbr";
  if (!tr::saveReport(*def, again)) std::abort();
  auto reread = tr::loadReport(again);
  if (!reread || !(*reread == *def)) std::abort();

  tabula::EnvironmentGuard keep;
  tabula::Environment::current().defaultDirectory = scratch();
  tt::WorkAreaSet areas;
  openRows(areas);
  tr::FixedPitchMeasurer measurer;
  tr::LayoutInput in;
  in.areas = &areas;
  in.onError = [](const std::string& message) {
    if (message.empty()) std::abort();
  };
  tr::LayoutOptions options;
  options.maxPages = 200;
  options.maxElements = 20000;
  auto pages = tr::layoutReport(*def, in, measurer, options);
  if (!pages) {
    if (pages.status().message().empty()) std::abort();
    return 0;
  }
  (void)tr::pagesAsTextWithin(*pages, 1u << 20);
  return 0;
}
