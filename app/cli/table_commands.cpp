// quillmoss-cli table info | dump | repair: looking into native tables.
#include <fmt/format.h>

#include "tabula/core/format.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli_registry.h"
#include "cli_text.h"
#include "tabula/core/environment.h"
#include "tabula/table/codec.h"
#include "tabula/table/work_areas.h"
#ifdef QM_CLI_HAS_TABULA_CDX
#include "tabula/cdx/compound_index.h"
#endif

namespace {

using namespace tabula;
using namespace tabula::table;

// Shows what a native table holds and writes a repaired copy of a damaged one. The info command
// prints header facts, fields, index tags and damage; dump walks the rows and takes each field
// through decode and valueText into one tab-separated line; repair leaves the work to repairCopy.
// Info and dump open the table read-only. Rows and facts go to standard output, failures and
// values that cannot be decoded to standard error, so a dump can be piped on without messages
// mixed in.
const char* variantName(std::uint8_t type) {
  switch (type) {
    case 0x02: return "early plain table";
    case 0x03: return "plain table";
    case 0x83: return "plain table with block memo (.dbt)";
    case 0x8B: return "table with block memo (.dbt, sized blocks)";
    case 0xF5: return "table with block memo (.fpt)";
    case 0x30: return "full-type table";
    case 0x31: return "full-type table with auto-increment";
    case 0x32: return "full-type table with varchar/varbinary";
    default: return "other variant";
  }
}

std::string escape(std::string_view s) { return cli::escapeField(s); }

std::string dateText(std::int32_t jdn) {
  // Day number 0 stands for an empty date and must not reach the calendar conversion.
  if (!jdn) return "";
  int y, m, d;
  civilDate(jdn, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string valueText(const Value& v, const Field& f) {
  if (v.isNull()) return ".NULL.";
  // A number or logical of only blanks shows empty, as an empty date does.
  if ((v.type() == ValueType::Numeric || v.type() == ValueType::Logical) && v.isBlank()) return "";
  switch (v.type()) {
    case ValueType::Character: {
      std::string t = v.text();
      if (f.type != FieldType::Memo)
        while (!t.empty() && t.back() == ' ') t.pop_back();
      return escape(t);
    }
    case ValueType::Binary: {
      std::string h;
      for (unsigned char c : v.bytes()) h += fmt::format("{:02X}", c);
      return h;
    }
    case ValueType::Numeric: {
      // A double that declares no decimals shows the digits its value needs.
      if (f.type == FieldType::Double && f.decimals <= 0) {
        Environment plain;
        plain.point = '.';
        return formatShortest(v.num(), plain);
      }
      // Currency has its four decimals whole, however large the amount; other
      // numbers become text by the one rounding rule.
      if (f.type == FieldType::Currency) return fmt::format("{:.4f}", v.num());
      return formatFixed(v.num(), f.type == FieldType::Integer ? 0 : f.decimals);
    }
    case ValueType::Date: return dateText(v.dateValue().jdn);
    case ValueType::DateTime: {
      auto t = v.dateTimeValue();
      if (!t.jdn) return "";
      int s = shownSeconds(t);
      return fmt::format("{} {:02}:{:02}:{:02}", dateText(t.jdn), s / 3600, s / 60 % 60, s % 60);
    }
    case ValueType::Logical: return v.boolean() ? ".T." : ".F.";
    default: return "";
  }
}

int fail(const Status& s) {
  std::cerr << s.message() << "\n";
  return 1;
}

int runInfo(const std::string& file, int codePage) {
  OpenOptions o;
  o.readOnly = true;
  o.codePage = codePage;
  auto opened = Table::open(file, o);
  if (!opened) return fail(opened.status());
  Table& t = **opened;
  // Done before the first line is printed, so a failure here leaves no partial listing on standard
  // output.
  if (auto s = t.checkMemos(); !s) return fail(s);
  auto [y, m, d] = t.lastUpdate();
  std::cout << fmt::format("File: {}\n", file);
  std::cout << fmt::format("Variant: 0x{:02X} ({})\n", t.typeByte(), variantName(t.typeByte()));
  // The words "system default" appear only when neither the header mark nor --codepage chose the
  // page; a code page of 0 means that the option was not given.
  std::cout << fmt::format("Code page: {} (mark 0x{:02X}{})\n", t.codePage(), t.codePageMark(),
                           t.codePageMark() == 0 && !codePage ? ", system default" : "");
  std::cout << fmt::format("Last update: {:04}-{:02}-{:02}\n", y, m, d);
  std::cout << fmt::format("Records: {}\n", t.recordCount());
  // The setting that hides flagged rows is turned off ahead of the loop that has to count them.
  Environment::current().deleted = false;
  std::uint64_t flagged = 0;
  // Record numbers start at 1, so the count itself is the last number, and an empty table skips
  // the loop. A record whose flag cannot be read is not counted.
  for (RecordNumber r = 1; r <= t.recordCount(); ++r)
    if (auto del = t.isDeleted(r); del && *del) ++flagged;
  std::cout << fmt::format("Flagged as deleted: {}\n", flagged);
  std::cout << fmt::format("Header length: {}\nRecord length: {}\n", t.headerLength(), t.recordLength());
  std::cout << fmt::format("Table flags: 0x{:02X}\n", t.tableFlags());
  if (!t.backlink().empty()) std::cout << fmt::format("Database container: {}\n", t.backlink());
  std::cout << fmt::format("Memo file: {}\n",
                           t.memoPath().empty() ? "none" : std::filesystem::path(t.memoPath()).filename().string());
  // There are three outcomes: an open index is listed with its tags, an index that has a problem
  // instead shows that text, and a table with neither gets no line.
  if (auto* index = t.structuralIndex()) {
    std::cout << fmt::format("Structural index: {}\n", std::filesystem::path(index->path()).filename().string());
    // The optional parts bring their own leading space. A descending tag T on NAME with the
    // condition AGE>18 prints as "Tag T: NAME FOR AGE>18 DESCENDING".
    for (const auto& tag : index->tags())
      std::cout << fmt::format("  Tag {}: {}{}{}{}\n", tag.name, tag.key, tag.forExpr.empty() ? "" : " FOR " + tag.forExpr,
                               tag.descending ? " DESCENDING" : "", tag.unique ? " UNIQUE" : "");
  } else if (!t.indexProblem().empty()) {
    std::cout << fmt::format("Structural index: {}\n", t.indexProblem());
  }
  std::cout << fmt::format("Fields: {}\n", t.fieldCount());
  std::cout << fmt::format("  {:<10}  {:<4}  {:>5}  {:>3}  {}\n", "Name", "Type", "Width", "Dec", "Null");
  for (const auto& f : t.fields())
    std::cout << fmt::format("  {:<10}  {:<4}  {:>5}  {:>3}  {}\n", f.name, static_cast<char>(f.type), f.width,
                             f.decimals, f.nullable() ? "yes" : "no");
  // Index damage is kept apart from table damage because the remedies differ: repair writes a copy
  // of the table, reindex rebuilds the index.
  std::vector<std::string> indexDamage;
  if (auto* index = t.structuralIndex()) indexDamage = index->problems();
  if (t.damage().empty() && indexDamage.empty()) {
    std::cout << "Damage: none\n";
  } else {
    std::cout << "Damage:\n";
    for (const auto& dmg : t.damage()) std::cout << "  " << dmg << "\n";
    for (const auto& dmg : indexDamage) std::cout << "  " << dmg << "\n";
    if (!t.damage().empty())
      std::cout << fmt::format(
          "The table opens for reading only; \"quillmoss-cli table repair {}\" writes a repaired copy.\n", file);
    if (!indexDamage.empty())
      std::cout << fmt::format("\"quillmoss-cli table reindex {}\" rebuilds the index.\n", file);
  }
  // Damage is a finding of this command and not a failure, so the exit code is 0 with or without
  // it.
  return 0;
}

// An absent limit means all rows; a limit of 0 prints the heading line alone.
int runDump(const std::string& file, const std::string& filter, const std::string& deleted,
            std::optional<std::uint64_t> limit, int codePage, const std::string& order) {
  EnvironmentGuard guard;
  // Must be set before the first move, since it decides whether flagged rows are visited. The
  // option accepts just "on" and "off", so anything but "on" is "off" here.
  Environment::current().deleted = deleted == "on";
  WorkAreaSet areas;
  OpenOptions o;
  o.readOnly = true;
  o.codePage = codePage;
  auto area = areas.use(file, "", o);
  if (!area) return fail(area.status());
  Table& t = *areas.table();
  // Filter and order are both in force before goTop, so the walk begins at the first matching row
  // in tag order.
  if (!filter.empty())
    if (auto s = areas.setFilter(filter); !s) return fail(s);
  if (!order.empty())
    if (auto s = t.setOrder(order); !s) return fail(s);
  // Damage does not stop the dump; it is named on standard error and whatever can be read is still
  // shown.
  for (const auto& dmg : t.damage()) std::cerr << "Damage: " << dmg << "\n";
  std::string line = "RECNO\tDELETED";
  for (const auto& f : t.fields()) line += "\t" + f.name;
  std::cout << line << "\n";
  if (auto s = t.goTop(); !s) return fail(s);
  std::uint64_t shown = 0;
  // The limit counts printed rows, not record numbers: with a limit of 2, visible records 5, 9 and
  // 12 give the rows 5 and 9.
  while (!t.eof() && (!limit || shown < *limit)) {
    RecordNumber r = t.recno();
    auto bytes = t.recordBytes(r);
    if (!bytes) return fail(bytes.status());
    // The first byte of a record is its deletion flag, an asterisk when the record is flagged.
    // Otherwise the column stays empty, but its tab is still written.
    line = fmt::format("{}\t{}", r, (*bytes)[0] == '*' ? "*" : "");
    for (int i = 0; i < t.fieldCount(); ++i) {
      auto v = t.decode(*bytes, i);
      line += "\t";
      // A value that cannot be decoded costs its own column only: it shows as a question mark, the
      // message names the record, and the row goes on. Failing to read the record itself ends the
      // dump.
      if (!v) {
        std::cerr << fmt::format("Record {}: {}\n", r, v.status().message());
        line += "?";
      } else {
        line += valueText(*v, t.fields()[i]);
      }
    }
    std::cout << line << "\n";
    ++shown;
    // Moves in the current order and under the filter, so the next row need not have the next
    // record number.
    if (auto s = t.skip(1); !s) return fail(s);
  }
  return 0;
}

int runRepair(const std::string& file, int codePage) {
  OpenOptions o;
  o.codePage = codePage;
  tabula::table::RepairReport report;
  auto out = Table::repairCopy(file, o, &report);
  if (!out) return fail(out.status());
  if (report.headerCount != report.fileCount)
    std::cout << fmt::format("The header counts {} record(s); the file holds {} whole record(s).\n", report.headerCount,
                             report.fileCount);
  if (report.unreadable)
    std::cout << fmt::format("{} record(s) could not be read and are not in the copy.\n", report.unreadable);
  if (report.lostMemos)
    std::cout << fmt::format("{} memo value(s) could not be read and are empty in the copy.\n", report.lostMemos);
  std::cout << fmt::format("Repaired copy written to {} ({} record(s)).\n", *out, report.copied);
  return 0;
}

}  // namespace

QM_CLI_COMMANDS(tableCommands) {
#ifdef QM_CLI_HAS_TABULA_CDX
  // Structural indexes open with their tables.
  tabula::cdx::registerCompoundIndex();
#endif
  CLI::App& table = cli::group(root, "table", "Native tables: look into, check and repair them");

  struct InfoArgs {
    std::string file;
    int codePage = 0;
  };
  // Static, as CLI11 writes into the members during the parse and the callback reads them then,
  // both after this block has returned. The other two argument structures are static for the same
  // reason.
  static InfoArgs info;
  CLI::App* infoCmd = table.add_subcommand("info", "Variant, code page, counts, fields, memo file and damage");
  infoCmd->add_option("FILE", info.file, "The table file")->required();
  infoCmd->add_option("--codepage", info.codePage, "Read the text in this code page (overrides the header)");
  infoCmd->callback([] { cli::setExitCode(runInfo(info.file, info.codePage)); });

  struct DumpArgs {
    std::string file, filter, deleted = "off", order;
    // Optional, so that a limit that was not given differs from a limit of 0.
    std::optional<std::uint64_t> limit;
    int codePage = 0;
  };
  static DumpArgs dump;
  CLI::App* dumpCmd = table.add_subcommand("dump", "Rows as tab-separated text, with the deleted flag");
  dumpCmd->add_option("FILE", dump.file, "The table file")->required();
  dumpCmd->add_option("--filter", dump.filter, "Show only rows for which this expression is true");
  // The membership check rejects other words during the parse, before a table is opened. The
  // preset value "off" applies when the option is left out.
  dumpCmd->add_option("--deleted", dump.deleted, "on: hide rows flagged as deleted; off: show them (default)")
      ->check(CLI::IsMember({"on", "off"}));
  dumpCmd->add_option("--limit", dump.limit, "Show at most this many rows");
  dumpCmd->add_option("--order", dump.order, "Rows in the order of this tag of the structural index");
  dumpCmd->add_option("--codepage", dump.codePage, "Read the text in this code page (overrides the header)");
  dumpCmd->callback(
      [] { cli::setExitCode(runDump(dump.file, dump.filter, dump.deleted, dump.limit, dump.codePage, dump.order)); });

  struct RepairArgs {
    std::string file;
    int codePage = 0;
  };
  static RepairArgs repair;
  CLI::App* repairCmd = table.add_subcommand("repair", "Write a repaired copy of a damaged table beside it");
  repairCmd->add_option("FILE", repair.file, "The damaged table file")->required();
  repairCmd->add_option("--codepage", repair.codePage, "Read the text in this code page (overrides the header)");
  repairCmd->callback([] { cli::setExitCode(runRepair(repair.file, repair.codePage)); });
}
