// REPORT FORM run by the language where there is no desktop (as
// quillmoss-cli lang run does): to a text file, to PDF, to the output; its
// clauses; SAFETY for an output that is there already.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/report/definition.h"
#include "tabula/report/paint/report_form_run.h"
#include "tabula/table/work_areas.h"

namespace fs = std::filesystem;
namespace tr = tabula::report;

namespace {

tr::Item field(std::string expression, double x, double width, tr::ItemKind kind = tr::ItemKind::Field) {
  tr::Item i;
  i.kind = kind;
  i.expression = std::move(expression);
  i.x = x;
  i.width = width;
  i.height = 12;
  i.align = x > 0 ? tr::Align::Right : tr::Align::Left;
  return i;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReportFormHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qm_report_form_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_saved = tabula::Environment::current();
    tabula::Environment::current().defaultDirectory = m_dir.string();
    // NAME and AMOUNT of each row, the sum of AMOUNT at the end: 20
    // columns of text.
    tr::ReportDefinition def;
    def.page.width = 120;
    def.page.height = 400;
    def.page.marginLeft = def.page.marginTop = def.page.marginRight = def.page.marginBottom = 0;
    tr::Item total = field("AMOUNT", 60, 60, tr::ItemKind::Total);
    def.bands = {tr::Band{tr::BandKind::Detail, -1, 12, "", {field("NAME", 0, 60), field("AMOUNT", 60, 60)}},
                 tr::Band{tr::BandKind::Summary, -1, 12, "", {total}}};
    ASSERT_TRUE(tr::saveReport(def, path("sales.tbr")).isOk());
  }
  void TearDown() override {
    (void)m_areas.closeAll();
    tabula::Environment::current() = m_saved;
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  // Runs `text` after opening the table of four sales; the output and the
  // run-time errors.
  void run(const std::string& text) {
    (void)m_areas.closeAll();
    fs::remove(path("sales.dbf"));
    const std::string program =
        "CREATE TABLE sales (name C(10), amount N(8,2))\n"
        "INSERT INTO sales VALUES ('Ada', 10)\nINSERT INTO sales VALUES ('Bo', 2.5)\n"
        "INSERT INTO sales VALUES ('Cy', 300)\nINSERT INTO sales VALUES ('Di', 40)\nGO TOP\n" + text;
    auto compiled = tabula::lang::compileProgram(program);
    ASSERT_TRUE(compiled->errors.empty()) << compiled->errors[0].message;
    tabula::lang::Runner runner(m_areas, m_variables);
    runner.setOutput([this](std::string_view s) { output += s; });
    runner.setErrorHook([this](int, const std::string& m) { errors.push_back(m); });
    runner.setReportHook([this](const tabula::lang::ReportFormRequest& request) {
      tr::paint::ReportFormRun r;
      r.areas = &m_areas;
      r.variables = &m_variables;
      r.output = [this](std::string_view s) { output += s; };
      r.onError = [this](const std::string& m) { errors.push_back(m); };
      return tr::paint::runReportFormHeadless(request, r);
    });
    ASSERT_TRUE(runner.run(*compiled).isOk());
  }

  fs::path m_dir;
  tabula::Environment m_saved;
  tabula::table::WorkAreaSet m_areas;
  tabula::expr::MemoryVariables m_variables;
  std::string output;
  std::vector<std::string> errors;
};

}  // namespace

TEST_F(ReportFormHeadless, ClausesAndOutputs) {
  struct Case {
    const char* statements;
    const char* text;  // of out.txt, or of the output when no file is named
  };
  const Case cases[] = {
      {"REPORT FORM sales TO FILE out NOEJECT",
       "Ada            10.00\nBo              2.50\nCy            300.00\nDi             40.00\n"
       "              352.50\n"},
      // Without NOEJECT the file starts with a page feed, as for the printer.
      {"REPORT FORM sales TO FILE out.txt FOR amount > 5",
       "\fAda            10.00\nCy            300.00\nDi             40.00\n              350.00\n"},
      {"GO 2\nREPORT FORM sales NEXT 2 TO FILE out NOEJECT",
       "Bo              2.50\nCy            300.00\n              302.50\n"},
      {"GO 3\nREPORT FORM sales REST SUMMARY TO FILE out NOEJECT", "              340.00\n"},
      {"REPORT FORM sales WHILE amount > 5 TO FILE out NOEJECT",
       "Ada            10.00\n               10.00\n"},
      {"REPORT FORM sales RECORD 4 TO FILE out NOEJECT", "Di             40.00\n               40.00\n"},
      // No file: the text among the output, no page feed on the console.
      {"? 'before'\nREPORT FORM sales FOR name = 'Cy'\n? 'after'",
       "before\nCy            300.00\n              300.00\nafter\n"},
      {"REPORT FORM sales NOCONSOLE\n? 'quiet'", "quiet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    fs::remove(path("out.txt"));
    output.clear();
    errors.clear();
    run(std::string("SET SAFETY OFF\n") + c.statements);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(fs::exists(path("out.txt")) ? slurp(path("out.txt")) : output, c.text);
  }
}

TEST_F(ReportFormHeadless, HeadingIsOnEachPage) {
  run("REPORT FORM sales HEADING 'Sales ' + 'list' TO FILE out NOEJECT");
  EXPECT_TRUE(errors.empty()) << errors[0];
  const std::string text = slurp(path("out.txt"));
  EXPECT_NE(text.find("Sales list\n"), std::string::npos) << text;
  EXPECT_LT(text.find("Sales list"), text.find("Ada"));
}

TEST_F(ReportFormHeadless, ExistingOutputFollowsSafety) {
  for (const char* f : {"out.txt", "out.pdf"}) {
    std::ofstream(path(f)) << "kept";
  }
  // SAFETY ON: nobody to ask; the files are kept and the statement fails.
  run("REPORT FORM sales TO FILE out\nREPORT FORM sales TO PDF out\n? 'on'");
  EXPECT_EQ(errors, (std::vector<std::string>{"out.txt was not overwritten.", "out.pdf was not overwritten."}));
  EXPECT_EQ(slurp(path("out.txt")), "kept");
  EXPECT_EQ(slurp(path("out.pdf")), "kept");
  EXPECT_EQ(output, "on\n");
  errors.clear();
  run("SET SAFETY OFF\nREPORT FORM sales TO FILE out NOEJECT\nREPORT FORM sales TO PDF out");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(slurp(path("out.txt")).substr(0, 4), "Ada ");
  EXPECT_EQ(slurp(path("out.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(ReportFormHeadless, WhatNeedsTheDesktopOrAMissingFileIsARunError) {
  run("REPORT FORM sales PREVIEW\nREPORT FORM sales TO PRINTER\nREPORT FORM nosuch TO FILE out\n? 'on'");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "The report cannot be shown or printed here.");
  EXPECT_EQ(errors[1], "The report cannot be shown or printed here.");
  EXPECT_NE(errors[2].find("nosuch.tbr"), std::string::npos) << errors[2];
  EXPECT_FALSE(fs::exists(path("out.txt")));
  EXPECT_EQ(output, "on\n");
}
