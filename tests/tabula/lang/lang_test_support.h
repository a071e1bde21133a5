#pragma once
// Running command-language programs in tests: a fresh session (work areas,
// variables, the environment put back afterwards) over a directory holding
// the PEOPLE table, with output and errors collected as text; and tables of
// programs with the exact output and errors each must give.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace langtest {

using namespace tabula;

struct Outcome {
  std::string output;
  std::string errors;  // "line: message\n" each
  std::string compileErrors;
};

// PEOPLE: NAME C(10), AGE N(3), CITY C(8), five rows.
inline void makePeople(const std::string& path) {
  using namespace tabula::table;
  FieldList fields = {makeField("NAME", FieldType::Character, 10),
                      makeField("AGE", FieldType::Numeric, 3),
                      makeField("CITY", FieldType::Character, 8)};
  auto t = Table::create(path, fields);
  // ASSERT_ macros return from the function they stand in, so this one must be void; a failure
  // here does not stop the Session constructor that called it.
  ASSERT_TRUE(t) << t.status().message();
  const char* rows[][3] = {{"Ann", "30", "Oslo"}, {"Bob", "45", "Bergen"}, {"Cid", "22", "Oslo"},
                           {"Dan", "61", "Tromso"}, {"Eve", "38", "Bergen"}};
  for (auto& r : rows) {
    auto rec = (*t)->appendRow({Value::character(r[0]), Value::number(std::stod(r[1])), Value::character(r[2])});
    ASSERT_TRUE(rec) << rec.status().message();
  }
  ASSERT_TRUE((*t)->close());
}

class Session {
 public:
  Session() {
    // The counter separates sessions within one process and the process id separates test programs
    // running at the same time.
    static int n = 0;
    m_dir = std::filesystem::temp_directory_path() /
            ("qm_lang_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    std::filesystem::create_directories(m_dir);
    makePeople((m_dir / "people.dbf").string());
    // The same five rows under a second name, for programs that keep two tables open.
    makePeople((m_dir / "staff.dbf").string());
    // Lets programs write USE people without a path.
    Environment::current().defaultDirectory = m_dir.string();
  }
  ~Session() {
    (void)m_areas.closeAll();
    std::filesystem::remove_all(m_dir);
  }
  std::string dir() const { return m_dir.string(); }

  Outcome run(const std::string& text, std::function<bool()> poll = {},
             std::function<void(lang::Runner&)> setup = {}) {
    Outcome out;
    auto program = lang::compileProgram(text);
    for (auto& e : program->errors)
      out.compileErrors += std::to_string(e.line) + ": " + e.message + "\n";
    if (!program->errors.empty()) return out;
    lang::Runner runner(m_areas, m_variables);
    runner.setOutput([&](std::string_view s) { out.output.append(s); });
    runner.setErrorHook([&](int line, const std::string& m) {
      out.errors += std::to_string(line) + ": " + m + "\n";
    });
    if (poll) runner.setPoll(poll);
    if (setup) setup(runner);
    (void)runner.run(*program);
    return out;
  }

  table::WorkAreaSet& areas() { return m_areas; }

 private:
  // Declared first, so it is constructed before the constructor body changes the default directory
  // and destroyed after the other members.
  EnvironmentGuard m_env;
  std::filesystem::path m_dir;
  table::WorkAreaSet m_areas;
  expr::MemoryVariables m_variables;
};

// A program with its exact output and errors ("line: message\n" each).
struct ProgramCase {
  const char* name;
  const char* program;
  const char* output;
  const char* errors;
};

// A table of ProgramCase, one test per case named after it:
//   class Mine : public langtest::ProgramCases {};
//   TEST_P(Mine, OutputAndErrors) { langtest::expectProgram(GetParam()); }
//   INSTANTIATE_TEST_SUITE_P(Lang, Mine, ::testing::ValuesIn(kCases), langtest::caseName);
class ProgramCases : public ::testing::TestWithParam<ProgramCase> {};

inline std::string caseName(const ::testing::TestParamInfo<ProgramCase>& info) {
  return info.param.name;
}

// Runs the case in a fresh session: it compiles, and prints and reports
// exactly what the case says.
inline void expectProgram(const ProgramCase& c) {
  Session session;
  auto out = session.run(c.program);
  EXPECT_EQ(out.compileErrors, "");
  EXPECT_EQ(out.output, c.output);
  EXPECT_EQ(out.errors, c.errors);
}

}  // namespace langtest
