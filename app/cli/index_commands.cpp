// quillmoss-cli table index | reindex | pack | check-index: the compound
// index of a native table from the command line.
#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "cli_registry.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace {

using namespace tabula;

// Builds, rebuilds, packs and checks the compound index of a table. The three commands that change
// the table start with openExclusive, which refuses a table that opened read-only before any work
// begins, while the check opens read-only on purpose. A failed Status goes through this helper,
// which writes its message to standard error and yields exit code 1; the check adds 2 for an index
// that was examined and found unsound. The registration block binds the options to static
// variables, which the callbacks read once parsing has filled them.
int fail(const Status& s) {
  std::cerr << s.message() << "\n";
  return 1;
}

// An open that asks for exclusive use can still succeed as read-only, so the opened table is
// tested again and turned into an error here. The first damage entry serves as the reason when
// there is one.
Result<std::unique_ptr<table::Table>> openExclusive(const std::string& file) {
  table::OpenOptions o;
  o.exclusive = true;
  auto t = table::Table::open(file, o);
  if (!t) return t.status();
  if (t.value()->readOnly()) {
    std::string why = t.value()->damage().empty() ? "it is read-only" : t.value()->damage().front();
    return Status::error(ErrorCode::ReadOnly, fmt::format("Table {} cannot be changed: {}", file, why));
  }
  return t;
}

// Prints and changes nothing, so a caller can go on after problems. The cast gives null when there
// is no structural index or it is of another kind; then just the table's own index problem is
// shown.
void reportProblems(table::Table& t) {
  if (!t.indexProblem().empty()) std::cerr << t.indexProblem() << "\n";
  if (auto* ci = dynamic_cast<cdx::CompoundIndex*>(t.structuralIndex())) {
    for (const auto& p : ci->problems()) std::cerr << p << "\n";
  }
}

int runIndex(const std::string& file, const cdx::IndexOnOptions& options) {
  auto t = openExclusive(file);
  if (!t) return fail(t.status());
  if (Status s = cdx::indexOn(**t, options); !s) return fail(s);
  // The tag is already built at this point, so a count that fails is shown as 0 keys and does not
  // change the exit code.
  auto count = (*t)->visibleCount();
  std::cout << fmt::format("Tag {} built: {} keys.\n", (*t)->order(), count ? *count : 0);
  return (*t)->close() ? 0 : 1;
}

int runReindex(const std::string& file) {
  auto t = openExclusive(file);
  if (!t) return fail(t.status());
  // The problems are printed before the rebuild, because afterwards the lists may no longer
  // describe the old index. They do not stop the command, whose purpose is to replace that index.
  reportProblems(**t);
  if (Status s = cdx::reindex(**t); !s) return fail(s);
  std::cout << "Table successfully Reindexed.\n";
  return (*t)->close() ? 0 : 1;
}

int runPack(const std::string& file) {
  auto t = openExclusive(file);
  if (!t) return fail(t.status());
  auto removed = (*t)->pack();
  if (!removed) return fail(removed.status());
  // The pack can succeed on the rows and still leave the table with an index problem. Testing for
  // it here keeps exit code 0 for the case where both are in order.
  if (!(*t)->indexProblem().empty()) return fail(Status::error(ErrorCode::Corrupt, (*t)->indexProblem()));
  std::cout << fmt::format("{} record(s) removed.\n", *removed);
  return (*t)->close() ? 0 : 1;
}

int runCheck(const std::string& file) {
  table::OpenOptions o;
  // A read-only open lets a damaged table be examined, where openExclusive would refuse it.
  o.readOnly = true;
  auto t = table::Table::open(file, o);
  if (!t) return fail(t.status());
  auto* ci = dynamic_cast<cdx::CompoundIndex*>((*t)->structuralIndex());
  if (!ci) {
    std::cerr << ((*t)->indexProblem().empty() ? "The table has no compound index." : (*t)->indexProblem())
              << "\n";
    return 1;
  }
  cdx::CheckReport report = ci->check();
  // The entries against the rows: sound pages may still index other rows.
  (void)ci->verifyEntries();
  // Copied after both passes, so that the list holds what either of them recorded.
  const std::vector<std::string> problems = ci->problems();
  for (const auto& p : problems) std::cout << p << "\n";
  for (const auto& d : report.damage) {
    // Damage that is also among the problems is printed once: problems A and B with damage B and C
    // give the lines A, B, C.
    if (std::find(problems.begin(), problems.end(), d) == problems.end()) std::cout << d << "\n";
  }
  for (const auto& n : report.notes) std::cout << n << "\n";
  // Both sources must be free of findings. Exit code 2 then means an unsound index, while 1 means
  // that the check could not be made.
  const bool sound = report.sound() && problems.empty();
  if (sound) std::cout << fmt::format("{}: {} tag(s), sound.\n", ci->path(), ci->tagCount());
  return sound ? 0 : 2;
}

}  // namespace

// Runs after tableCommands (names in order), so the "table" group exists.
QM_CLI_COMMANDS(tableIndexCommands) {
  // The index type is registered before parsing, so it is known when a callback opens a table.
  cdx::registerCompoundIndex();
  CLI::App& table = cli::group(root, "table", "Native tables: look into, check and repair them");

  // Static, because CLI11 keeps a reference to the variable of an option and fills it during the
  // parse, after this block has returned. The callbacks capture nothing and reach the same
  // variables.
  static std::string indexFile;
  static cdx::IndexOnOptions on;
  CLI::App* index = table.add_subcommand("index", "Build (or replace) a tag of the table's compound index");
  index->add_option("FILE", indexFile, "The table file")->required();
  index->add_option("--on", on.key, "The key expression")->required();
  index->add_option("--tag", on.tag, "The tag name (at most 10 characters)")->required();
  index->add_option("--for", on.forExpr, "Index only the records for which this is true");
  index->add_flag("--descending", on.descending, "Descending order");
  index->add_flag("--unique", on.unique, "Keep only the first record of each key");
  index->add_flag("--candidate", on.candidate, "Refuse duplicate keys");
  index->callback([] { cli::setExitCode(runIndex(indexFile, on)); });

  static std::string reindexFile;
  CLI::App* re = table.add_subcommand("reindex", "Rebuild every tag of the table's compound index");
  re->add_option("FILE", reindexFile, "The table file")->required();
  re->callback([] { cli::setExitCode(runReindex(reindexFile)); });

  static std::string packFile;
  CLI::App* pack = table.add_subcommand("pack", "Remove the records flagged as deleted; the index follows");
  pack->add_option("FILE", packFile, "The table file")->required();
  pack->callback([] { cli::setExitCode(runPack(packFile)); });

  static std::string checkFile;
  CLI::App* check = table.add_subcommand("check-index", "Check the compound index page by page and its entries against the rows");
  check->add_option("FILE", checkFile, "The table file")->required();
  check->callback([] { cli::setExitCode(runCheck(checkFile)); });
}
