// quillmoss-cli table copy | append: native tables to and from files of
// other formats.
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "cli_registry.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/table_transfer.h"
#include "tabula/transfer/target.h"

namespace {

using namespace tabula;

// Copies the rows of a native table to a file of another format and appends the rows of such a
// file to a table. Both commands turn the type name into a FileType before they open anything,
// then open the table in a set of work areas of their own: read-only for a copy, exclusively for
// an append. The transfer functions do the work and return the row count, along with the fields a
// copy had to leave out or rename. Failures pass through this helper to standard error and give
// exit code 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

struct CopyArgs {
  std::string file, to, type, order, filter;
  int codePage = 0;
  bool replaceUnstorable = false;
};

int runCopy(const CopyArgs& a) {
  auto type = transfer::fileTypeFromName(a.type);
  if (!type) return fail("Unknown file type " + a.type + ".");
  table::WorkAreaSet areas;
  table::OpenOptions options;
  options.readOnly = true;
  auto area = areas.use(a.file, "", options);
  if (!area) return fail(area.status().message());
  table::Table* t = areas.table(*area);
  // The copy replaces its target: never the table itself or its memo or
  // index file.
  if (transfer::isOpenAsTable(areas, a.to)) return fail("File " + a.to + " could not be created.");
  if (!a.order.empty())
    if (auto s = t->setOrder(a.order); !s) return fail(s.message());
  if (!a.filter.empty())
    if (auto s = areas.setFilter(a.filter, *area); !s)
      return fail("Invalid Set Filter Expression (" + a.filter + ").");
  transfer::DbfOptions dbf;
  dbf.codePage = a.codePage;
  dbf.replaceUnstorable = a.replaceUnstorable;
  if ((a.codePage || a.replaceUnstorable) && *type != transfer::FileType::Dbf &&
      *type != transfer::FileType::DbfCdx)
    return fail("--codepage and --replace-unstorable are for the dbf and dbf+cdx types.");
  auto copied = transfer::copyTable(*t, a.to, *type, dbf);
  if (!copied) return fail(copied.status().message());
  std::printf("%lld records copied to file %s.\n", static_cast<long long>(copied->rows),
              a.to.c_str());
  for (const auto& name : copied->skippedFields)
    std::printf("Memo field %s cannot be written in fixed width and was left out.\n",
                name.c_str());
  if (copied->cutCells > 0)
    std::printf("%lld cells held more than the 32,767 characters a spreadsheet cell holds and were cut.\n",
                static_cast<long long>(copied->cutCells));
  for (const auto& r : copied->renamedFields)
    std::printf("Field %s (%d) is named %s in the copy.\n", r.from.c_str(), r.position,
                r.to.c_str());
  if (copied->replacedCharacters)
    std::printf("%llu characters that code page %d cannot hold were written as \"?\".\n",
                static_cast<unsigned long long>(copied->replacedCharacters),
                a.codePage ? a.codePage : transfer::defaultCopyCodePage(*t));
  return 0;
}

int runAppend(const std::string& file, const std::string& from, const std::string& typeName) {
  // XML, XML with schema and DBF with index are types that copy can write but append does not
  // take, so they get the same message as an unknown name. The empty case is tested first, because
  // the type may be read only when there is one.
  auto type = transfer::fileTypeFromName(typeName);
  if (!type || *type == transfer::FileType::Xml || *type == transfer::FileType::XmlXsd ||
      *type == transfer::FileType::DbfCdx)
    return fail("Unknown file type " + typeName + ".");
  table::WorkAreaSet areas;
  table::OpenOptions options;
  // Append changes the table, so it asks for exclusive use.
  options.exclusive = true;
  auto area = areas.use(file, "", options);
  if (!area) return fail(area.status().message());
  auto appended = transfer::appendToTable(*areas.table(*area), from, *type);
  if (!appended) return fail(appended.status().message());
  // Closed by hand instead of at scope end, so that a failed close is reported as an error and the
  // success message is not printed.
  if (auto s = areas.closeAll(); !s) return fail(s.message());
  std::printf("%lld records appended from file %s.\n", static_cast<long long>(appended->rows),
              from.c_str());
  return 0;
}

}  // namespace

QM_CLI_COMMANDS(transferCommands) {
  CLI::App& table = cli::group(root, "table", "Native tables");

  auto copy = std::make_shared<CopyArgs>();
  CLI::App* c = table.add_subcommand("copy", "Copy the rows of a table to a file");
  c->add_option("FILE", copy->file, "The table")->required();
  c->add_option("--to", copy->to, "The file to write")->required();
  c->add_option("--type", copy->type, "xls, xlsx, txt, csv, xml, xml+xsd, json, jsonl, dbf or dbf+cdx")->required();
  c->add_option("--order", copy->order, "The tag whose order the rows take");
  c->add_option("--filter", copy->filter, "Only the rows for which this expression is true");
  c->add_option("--codepage", copy->codePage,
                "dbf: the code page of the new table (default: the table's own; 1252 for UTF-8 text)");
  c->add_flag("--replace-unstorable", copy->replaceUnstorable,
              "dbf: write characters the code page cannot hold as \"?\" instead of failing");
  c->callback([copy] { cli::setExitCode(runCopy(*copy)); });

  auto file = std::make_shared<std::string>();
  auto from = std::make_shared<std::string>();
  auto type = std::make_shared<std::string>();
  CLI::App* a = table.add_subcommand("append", "Append the rows of a file to a table");
  a->add_option("FILE", *file, "The table")->required();
  a->add_option("--from", *from, "The file to read")->required();
  a->add_option("--type", *type, "txt, dbf, xls, xlsx, csv, json or jsonl")->required();
  a->callback([file, from, type] { cli::setExitCode(runAppend(*file, *from, *type)); });
}
