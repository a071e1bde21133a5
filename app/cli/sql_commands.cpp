// quillmoss-cli sql: SQL statements over the tables of a directory.
#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli_registry.h"
#include "cli_text.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/sql/engine.h"
#include "tabula/sql/result_cursor.h"
#include "tabula/sql/sql_text.h"
#include "tabula/transfer/table_transfer.h"

namespace {

using namespace tabula;

struct SqlArgs {
  std::string statement, tableDir, to, type;
  int codePage = 0;
  std::vector<std::string> params;
};

std::atomic<sql::Engine*> gRunning{nullptr};

void onSqlInterrupt(int) {
  if (sql::Engine* e = gRunning.load()) e->interrupt();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

std::string hex(const void* p, int n) {
  std::string out;
  const auto* b = static_cast<const unsigned char*>(p);
  for (int i = 0; i < n; ++i) out += fmt::format("{:02X}", b[i]);
  return out;
}

int runSql(const SqlArgs& a) {
  std::optional<transfer::FileType> type;
  if (!a.to.empty()) {
    type = transfer::fileTypeFromName(a.type.empty() ? std::filesystem::path(a.to).extension().string().substr(
                                                           std::min<std::size_t>(1, std::filesystem::path(a.to).extension().string().size()))
                                                     : a.type);
    if (!type) return fail("Unknown file type " + a.type + ".");
  }
  // NAME=VALUE pairs, bound as text (SQLite converts them where a column
  // of numbers compares with one).
  std::vector<std::pair<std::string, std::string>> params;
  for (const std::string& p : a.params) {
    auto eq = p.find('=');
    if (eq == std::string::npos || eq == 0) return fail("A parameter is NAME=VALUE: " + p);
    params.emplace_back(p.substr(0, eq), p.substr(eq + 1));
  }
  sql::EngineOptions options;
  options.directories = {a.tableDir.empty() ? std::filesystem::current_path().string() : a.tableDir};
  auto engine = sql::Engine::open(options);
  if (!engine) return fail(engine.status().message());
  gRunning.store(engine->get());
  std::signal(SIGINT, onSqlInterrupt);
  struct Reset {
    ~Reset() {
      gRunning.store(nullptr);
      std::signal(SIGINT, SIG_DFL);
    }
  } reset;

  std::string_view text = a.statement;
  std::vector<bool> used(params.size(), false);
  bool any = false;
  while (true) {
    bool blank = true;
    for (const sql::Token& t : sql::tokenize(text))
      if (t.kind != sql::Token::Space && t.text != ";") blank = false;
    if (blank) break;
    any = true;
    std::size_t rest = 0;
    auto st = (*engine)->prepare(text, &rest);
    if (!st) return fail(st.status().message());
    sql::Statement& s = **st;
    for (int i = 1; i <= s.parameterCount(); ++i) {
      std::string name = s.parameterName(i);
      bool bound = false;
      for (std::size_t k = 0; k < params.size(); ++k)
        if (sql::sameWord(params[k].first, name) ||
            (name.empty() && params[k].first == std::to_string(i))) {
          if (Status b = s.bind(i, Value::character(params[k].second)); !b) return fail(b.message());
          used[k] = bound = true;
        }
      if (!bound)
        return fail(name.empty() ? fmt::format("Parameter {} has no value (--param {}=...).", i, i)
                                 : fmt::format("Parameter {} has no value (--param {}=...).", name, name));
    }
    if (s.columnCount() > 0 && type) {
      std::uint64_t count = 0;
      auto cursor = sql::fetchCursor(s, {}, &count);
      if (!cursor) return fail(cursor.status().message());
      if (a.codePage && *type == transfer::FileType::Dbf) {
        // A new table in the code page asked for.
        table::Table& t = **cursor;
        std::vector<transfer::Row> rows;
        for (table::RecordNumber r = 1; r <= t.recordCount(); ++r) {
          transfer::Row row;
          for (int f = 0; f < t.fieldCount(); ++f) {
            auto v = t.value(r, f);
            if (!v) return fail(v.status().message());
            row.push_back(std::move(*v));
          }
          rows.push_back(std::move(row));
        }
        table::FieldList fields = table::shortFieldNames(t.fields());
        if (Status w = transfer::writeTable(fields, rows, a.codePage, a.to, nullptr); !w) return fail(w.message());
        std::printf("%llu records copied to file %s.\n", static_cast<unsigned long long>(count), a.to.c_str());
      } else {
        auto copied = transfer::copyTable(**cursor, a.to, *type);
        if (!copied) return fail(copied.status().message());
        std::printf("%lld records copied to file %s.\n", static_cast<long long>(copied->rows), a.to.c_str());
      }
    } else if (s.columnCount() > 0) {
      std::string line;
      for (int i = 0; i < s.columnCount(); ++i) line += (i ? "\t" : "") + cli::escapeField(s.column(i).name);
      std::cout << line << "\n";
      for (;;) {
        auto more = s.step();
        if (!more) {
          std::cout.flush();
          return fail(more.status().message());
        }
        if (!*more) break;
        line.clear();
        for (int i = 0; i < s.columnCount(); ++i) {
          if (i) line += '\t';
          sqlite3_value* v = s.sqlValue(i);
          if (sqlite3_value_type(v) == SQLITE_BLOB) line += hex(sqlite3_value_blob(v), sqlite3_value_bytes(v));
          else if (sqlite3_value_type(v) != SQLITE_NULL) line += cli::escapeField(s.text(i));
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
      }
    } else {
      for (;;) {
        auto more = s.step();
        if (!more) return fail(more.status().message());
        if (!*more) break;
      }
      std::int64_t n = s.changes();
      std::printf("%lld %s affected.\n", static_cast<long long>(n), n == 1 ? "row" : "rows");
    }
    text = text.substr(rest);
  }
  if (!any) return fail("No statement to run.");
  for (std::size_t k = 0; k < params.size(); ++k)
    if (!used[k]) return fail("The statement has no parameter " + params[k].first + ".");
  return 0;
}

}  // namespace

QM_CLI_COMMANDS(sqlCommands) {
  tabula::cdx::registerCompoundIndex();
  static SqlArgs args;
  CLI::App* cmd = root.add_subcommand("sql", "Run SQL statements over the native tables of a directory");
  cmd->add_option("STATEMENT", args.statement, "One or more statements, separated by semicolons")->required();
  cmd->add_option("--table-dir", args.tableDir, "Where tables are found as NAME.dbf (default: the current directory)");
  cmd->add_option("--to", args.to, "Write a SELECT's rows to this file instead of printing them");
  cmd->add_option("--type", args.type, "The file's type: csv, txt, xls, xml or dbf (default: from its extension)");
  cmd->add_option("--codepage", args.codePage, "With --type dbf: the new table's code page (65001 for UTF-8)");
  cmd->add_option("--param", args.params, "A value for the parameter :NAME of the statement (NAME=VALUE)");
  cmd->callback([] { cli::setExitCode(runSql(args)); });
}
