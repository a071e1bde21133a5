/*
 * Exercises programs that pass through disk: source is compiled to a .tbc file or an .err listing,
 * or several sources are built into one .app, and the result is loaded and run. Each test writes
 * its sources into its Session's directory, calls the compiler or builder, then checks both the
 * returned status and which files exist. Loaded programs go through runLoaded, since Session::run
 * takes source text only.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lang_test_support.h"
#include "tabula/lang/program_files.h"

namespace {

using namespace tabula;
namespace fs = std::filesystem;

void writeText(const fs::path& p, const std::string& text) {
  // Binary mode keeps line ends as given. The unnamed stream closes at the end of the statement,
  // so the file is complete before the next call reads it.
  std::ofstream(p, std::ios::binary) << text;
}
std::string readText(const fs::path& p) {
  // Binary again, so the CRLF line ends of a listing survive the comparison. A file that cannot be
  // opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a loaded program in a fresh runner and returns its output and errors.
langtest::Outcome runLoaded(langtest::Session& session, const lang::CompiledProgram& program) {
  langtest::Outcome out;
  // Session gives out its work areas but not its variables, so this runner works on the current
  // set instead.
  lang::Runner runner(session.areas(), expr::MemoryVariables::current());
  runner.setOutput([&](std::string_view s) { out.output.append(s); });
  runner.setErrorHook([&](int line, const std::string& m) { out.errors += std::to_string(line) + ": " + m + "\n"; });
  (void)runner.run(program);
  return out;
}

TEST(ProgramFiles, CompileWritesEitherTheCompiledFileOrTheErrorListing) {
  langtest::Session session;
  const fs::path dir = session.dir();
  writeText(dir / "good.prg", "x = 2\n? x * 21\n");
  writeText(dir / "bad.prg", "x = 1\nfrobnicate\nIF x = 1\n");
  // Stands for the result of an earlier compile; the failed compile below has to remove it.
  writeText(dir / "bad.tbc", "stale");

  auto good = lang::compileFile((dir / "good.prg").string());
  ASSERT_TRUE(good) << good.status().message();
  EXPECT_EQ(good->errors, 0);
  EXPECT_TRUE(fs::exists(dir / "good.tbc"));
  EXPECT_FALSE(fs::exists(dir / "good.err"));

  auto bad = lang::compileFile((dir / "bad.prg").string());
  // Errors in the program are not a failure of the call: the result is good and carries their
  // count. A failed status is kept for cases such as the missing source at the end of this test.
  ASSERT_TRUE(bad) << bad.status().message();
  EXPECT_EQ(bad->errors, 2);
  EXPECT_EQ(bad->errorFile, (dir / "bad.err").string());
  EXPECT_FALSE(fs::exists(dir / "bad.tbc")) << "a stale compiled file must not survive a failed compile";
  EXPECT_EQ(readText(dir / "bad.err"),
            "Error in line 2: Unrecognized command verb.\r\n  frobnicate\r\n"
            "Error in line 3: IF is missing its ENDIF.\r\n  IF x = 1\r\n");

  // Mending the source and compiling again removes the old listing.
  writeText(dir / "bad.prg", "x = 1\n");
  auto mended = lang::compileFile((dir / "bad.prg").string());
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->errors, 0);
  EXPECT_FALSE(fs::exists(dir / "bad.err"));

  auto missing = lang::compileFile((dir / "none.prg").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.status().message().find("none.prg"), std::string::npos);
}

TEST(ProgramFiles, CompiledFileRunsAndDamageIsRefused) {
  langtest::Session session;
  const fs::path dir = session.dir();
  writeText(dir / "p.prg", "x = 2\n? x * 21\n");
  ASSERT_TRUE(lang::compileFile((dir / "p.prg").string()));
  const std::string bytes = readText(dir / "p.tbc");

  auto program = lang::loadProgram((dir / "p.tbc").string());
  ASSERT_TRUE(program) << program.status().message();
  // The loaded file must work before damaged copies of it prove anything.
  EXPECT_EQ(runLoaded(session, **program).output, "        42\n");

  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string flipped = bytes;
  flipped[flipped.size() - 3] ^= 0x20;  // a byte of the source: the hash no longer matches
  std::string newer = bytes;
  newer[6] = 9;  // format version 9
  std::string lineTable = bytes;
  lineTable[6 + 4 + 4 + 8 + 8 + 4] = 7;  // first statement's line
  // Each row damages the good file in one way. A newer version has its own message, so the user
  // learns that the file is not broken. The foreign file is valid program text, yet it is refused
  // because it is not in compiled form.
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() - 4), "is not a valid compiled program."},
      {"source changed", flipped, "is not a valid compiled program."},
      {"line table changed", lineTable, "is not a valid compiled program."},
      {"trailing bytes", bytes + "x", "is not a valid compiled program."},
      {"foreign file", "* a program\n? 1\n", "is not a valid compiled program."},
      {"empty file", "", "is not a valid compiled program."},
      {"newer version", newer, "was compiled by a newer version of the program"},
  };
  for (const Case& c : cases) {
    writeText(dir / "q.tbc", c.bytes);
    auto loaded = lang::loadProgram((dir / "q.tbc").string());
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_NE(loaded.status().message().find(c.message), std::string::npos) << c.what << ": " << loaded.status().message();
    // The message must also name the file, whatever the reason for refusal.
    EXPECT_NE(loaded.status().message().find("q.tbc"), std::string::npos) << c.what;
  }
}

TEST(ProgramFiles, ApplicationRunsItsFirstModuleWithTheOthersAsProcedures) {
  langtest::Session session;
  const fs::path dir = session.dir();
  writeText(dir / "main.prg", "? 'main'\nDO helper\n? twice(4)\nDO tools\n");
  writeText(dir / "tools.prg", "? 'tools body'\nPROCEDURE helper\n? 'helper'\nRETURN\nFUNCTION twice(n)\nRETURN n * 2\n");
  // Order matters: the first path is the module that starts.
  ASSERT_TRUE(lang::buildApplication((dir / "demo.app").string(), {(dir / "main.prg").string(), (dir / "tools.prg").string()}));
  auto app = lang::loadProgram((dir / "demo.app").string());
  ASSERT_TRUE(app) << app.status().message();
  auto out = runLoaded(session, **app);
  EXPECT_EQ(out.errors, "");
  // DO helper and twice(4) find procedures inside the second module, while DO tools runs that
  // module's body under its file name. The body ends at its first PROCEDURE, so helper is not
  // printed again.
  EXPECT_EQ(out.output, "main\nhelper\n         8\ntools body\n");

  // A module with an error: nothing is written, every error is named.
  writeText(dir / "broken.prg", "x = 1\nfrobnicate\n");
  Status s = lang::buildApplication((dir / "b.app").string(), {(dir / "main.prg").string(), (dir / "broken.prg").string()});
  ASSERT_FALSE(s);
  // Build errors give file name and line, without the directory, because several modules share one
  // message.
  EXPECT_EQ(s.message(), "broken.prg(2): Unrecognized command verb.");
  EXPECT_FALSE(fs::exists(dir / "b.app"));

  // Run-time errors of a later module carry that module's own line numbers.
  writeText(dir / "second.prg", "x = 1\ny = nosuch + 1\n");
  writeText(dir / "first.prg", "DO second\n");
  ASSERT_TRUE(lang::buildApplication((dir / "f.app").string(), {(dir / "first.prg").string(), (dir / "second.prg").string()}));
  auto f = lang::loadProgram((dir / "f.app").string());
  ASSERT_TRUE(f) << f.status().message();
  // first.prg has a single line, so the 2 can only have come from second.prg.
  EXPECT_EQ(runLoaded(session, **f).errors, "2: Variable 'NOSUCH' is not found.\n");

  // A later module whose file name is not a procedure name: refused when
  // built, not an application that can never be loaded.
  writeText(dir / "my-tools.prg", "? 'dash'\n");
  Status bad = lang::buildApplication((dir / "n.app").string(), {(dir / "first.prg").string(), (dir / "my-tools.prg").string()});
  EXPECT_FALSE(bad);
  // A later module is called by its file name, and the dash cannot be part of a procedure name.
  EXPECT_EQ(bad.message(), "my-tools.prg cannot be a module: its name is not a procedure name.");
  EXPECT_FALSE(fs::exists(dir / "n.app"));
}

}  // namespace
