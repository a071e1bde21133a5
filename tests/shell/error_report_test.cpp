/*
 * Provokes fatal error reports and checks the message box, the dump file and the shutdown steps
 * that follow. A report arrives through errorhand or formserrorhandler, shows a box on the
 * scripted desktop, writes its dump to the global temp directory and then works through the host.
 * The recording host only notes its calls, so the process survives and the test can read what was
 * written. The fixture gives each test its own directory and resets the globals, the host and the
 * trace stack, all of which are shared by the process.
 */
#include "shell/error_report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shell/close_all.h"
#include "shell/globals.h"
#include "shell/trace.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/os/os.h"

namespace fs = std::filesystem;

namespace {

// Records what the report asks of the program; endProgram() returns, so the
// test can read the dump afterwards.
class RecordingHost : public shell::FatalReportHost {
 public:
  std::vector<std::string> calls;
  // Called from inside releaseAllForms, which lets a test raise a second report while the first is
  // still running.
  std::function<void()> onReleaseAllForms;

  void clearStatusMessage() override { calls.push_back("clearStatusMessage"); }
  void showMainWindow() override { calls.push_back("showMainWindow"); }
  void releaseAllForms() override {
    calls.push_back("releaseAllForms");
    if (onReleaseAllForms) onReleaseAllForms();
  }
  void endMenuWait() override { calls.push_back("endMenuWait"); }
  void removeShutdownHook() override { calls.push_back("removeShutdownHook"); }
  void removeErrorHook() override { calls.push_back("removeErrorHook"); }
  void closeAllData() override { calls.push_back("closeAllData"); }
  void endProgram() override { calls.push_back("endProgram"); }
};

// A desktop whose message box fails, as a broken window system would.
class FailingDesktop : public testsupport::ScriptedDesktop {
 public:
  shell::MessageAnswer messageBox(const shell::MessageBoxSpec&) override {
    throw std::runtime_error("no display");
  }
};

// True when `text` has the shape of `pattern`, where each 'd' stands for a digit.
bool shapedLike(const std::string& text, const std::string& pattern) {
  // Equal lengths are checked first, so the loop can index both strings with i.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast is needed because isdigit is undefined for negative char values. A pattern cannot
    // ask for a literal 'd', since that letter stands for a digit.
    bool ok = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                : text[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}

std::string readFile(const fs::path& p) {
  // Binary mode keeps the dump's mix of bare \r and \r\n intact for the exact comparisons.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FatalReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report changes the current directory to the temp directory, so the old one has to be
    // remembered.
    m_cwd = fs::current_path();
    shell::declare_public_vars();
    m_dir = fs::path(tabula::os::systemTempDirectory()) /
            ("qm_fatal_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that broke off under the same process id may have left files here, which would upset
    // the count in dumpFile().
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The trailing slash is part of the value: the expected dump path is this string followed
    // directly by the file name.
    shell::globals().gtempdir = m_dir.string() + "/";
    shell::setFatalReportHost(&m_host);
  }
  void TearDown() override {
    // The host pointer is cleared while m_host still exists, as the fixture is destroyed after
    // TearDown.
    shell::setFatalReportHost(nullptr);
    // The test directory may be the current one at this point, and some systems refuse to remove
    // that.
    fs::current_path(m_cwd);
    fs::remove_all(m_dir);
    shell::globals() = shell::Globals{};
    shell::resetTraceStack();
  }

  // The one dump file the report wrote into the test directory.
  fs::path dumpFile() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(m_dir)) found.push_back(e.path());
    // More or fewer than one file is a failure in itself. ADD_FAILURE is used because the fatal
    // assertions cannot return from a function with a result; the caller then gets an empty path.
    if (found.size() != 1) {
      ADD_FAILURE() << found.size() << " files in " << m_dir;
      return {};
    }
    return found[0];
  }

  // Builds the whole expected box text, which uses a bare \r for line breaks. The detail lines
  // vary with the kind of report, and the path is that of the dump.
  static std::string boxText(const std::vector<std::string>& details, const std::string& path) {
    std::string text =
        "Sorry, but it seems we are facing a program error...\r\r"
        "It should be great if this occurrence could be reported to the \r"
        "development team so we can try to solve the problem.\r\r";
    for (const auto& d : details) text += d + "\r";
    text += "\rPlease, be so kind and try to forward us the generated dump file (see \r"
            "below) to help us detect the problem.\r\r" +
            path + "\r\r(You can send us by email to support@quillmoss.example)";
    return text;
  }

  tabula::EnvironmentGuard m_env;
  fs::path m_cwd;
  fs::path m_dir;
  RecordingHost m_host;
};

TEST_F(FatalReportTest, GlobalReportShowsTheMessageAndWritesTheDumpByteForByte) {
  testsupport::ScriptedDesktop desk;
  shell::puttracestack("quillmoss", "quillmoss_main", 12);
  shell::puttracestack("showaboutprog", "quillmoss_about", 30);
  // Set so that the listing of variables has a password to mask. The mask is eight asterisks for a
  // value of seven characters, so it does not give the length away.
  shell::globals().gsqlpassword = "hunter2";

  // The blanks around the procedure and the message must be trimmed. The procedure is also put in
  // lower case, while the message keeps its capitals.
  shell::errorhand("  ShowAboutProg ", 57, 1234, "  Variable 'X' is not found.  ", "? x");

  fs::path dump = dumpFile();
  EXPECT_TRUE(shapedLike(dump.filename().string(), "SystemError_dddddd-dddddd.txt")) << dump;

  ASSERT_EQ(desk.messages.size(), 1u);
  const shell::MessageBoxSpec& box = desk.messages[0];
  EXPECT_EQ(box.caption, " Program Error");
  EXPECT_EQ(box.icon, shell::MessageIcon::Stop);
  EXPECT_EQ(box.buttons, shell::MessageButtons::Ok);
  EXPECT_EQ(box.text, boxText({"Error Message:\tVariable 'X' is not found.",
                               "Procedure:    \tshowaboutprog", "Line Number:  \t57",
                               "Error Number: \t1234"},
                              m_dir.string() + "/" + dump.filename().string()));

  std::string content = readFile(dump);
  std::string head =
      "Error Message: (Variable 'X' is not found.) \r"
      "Procedure: (showaboutprog) \r"
      "Line Number: (57) \r"
      "Error Number: (1234) "
      "\r\n\r\n"
      "==================== Start Of Trace ===================="
      "\r\n\r\n"
      "Passed Quillmoss in Quillmoss_Main at line 12\r\n"
      "Passed Showaboutprog in Quillmoss_About at line 30\r\n"
      "\r\n"
      "===================== End Of Trace =====================\r\n";
  // A fatal check, because substr(head.size()) below throws when the content is shorter than that.
  ASSERT_GE(content.size(), head.size());
  EXPECT_EQ(content.substr(0, head.size()), head);
  std::string listing = content.substr(head.size());
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(listing.rfind("ACTIVATIONPARAMETER", 0), 0u) << listing.substr(0, 80);
  EXPECT_NE(listing.find("GSQLPASSWORD           Pub    C  ********\r\n"), std::string::npos);
  EXPECT_EQ(listing.find("hunter2"), std::string::npos);
  // The trace has its own section above and must not be repeated among the variables.
  EXPECT_EQ(listing.find("_TRACESTACK"), std::string::npos);
  EXPECT_NE(listing.find(" bytes used\r\n"), std::string::npos);

  // The order matters: forms go first, then both hooks are removed, data is closed after that, and
  // ending the program comes last.
  EXPECT_EQ(m_host.calls,
            (std::vector<std::string>{"clearStatusMessage", "showMainWindow", "releaseAllForms",
                                      "removeShutdownHook", "removeErrorHook", "endMenuWait",
                                      "closeAllData", "endProgram"}));
  // The report does not put back what it changes: safety stays off, dates stay in year-month-day
  // order and the temp directory stays current.
  EXPECT_FALSE(tabula::Environment::current().safety);
  EXPECT_EQ(tabula::Environment::current().dateFormat, tabula::DateFormat::Ymd);
  EXPECT_EQ(fs::current_path(), m_dir);
}

// A host that leaves the closing to the shell runs the subsystems' close hooks.
class ClosingHost : public shell::FatalReportHost {
 public:
  void removeShutdownHook() override {}
  void removeErrorHook() override {}
  void endProgram() override {}
};

TEST_F(FatalReportTest, OpenTablesAndConnectionsAreClosedBeforeTheProgramStops) {
  testsupport::ScriptedDesktop desk;
  ClosingHost host;
  // Replaces the recording host, whose own closeAllData would merely note the call and run no
  // hooks.
  shell::setFatalReportHost(&host);
  int closed = 0;
  const int id = shell::addCloseAllHook([&] { ++closed; });
  shell::errorhand("quillmoss", 10, 12, "Boom", "");
  // The hook refers to a local counter, so it must be gone before the test returns.
  shell::removeCloseAllHook(id);
  EXPECT_EQ(closed, 1);
}

TEST_F(FatalReportTest, FormReportHasTheEightLineBlock) {
  testsupport::ScriptedDesktop desk;
  // Blanks and capitals in the arguments show two treatments: the box gets trimmed lower-case
  // names, the dump trimmed names in their own case. The box line "Procedure:" carries the
  // program, while the dump lists program and procedure separately. The five-digit line number
  // 12345 comes out as **** in both.
  shell::formserrorhandler(" QUILLMOSS ", " Showaboutprog ", " frmAboutProg ", " CMDOK.CLICK ", 12345,
                           7, " File does not exist. ", " About Quillmoss ");
  fs::path dump = dumpFile();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text,
            boxText({"Error Message:\tFile does not exist.", "Procedure:    \tquillmoss",
                     "Form Name:    \tfrmaboutprog", "Method:       \tcmdok.click",
                     "Line Number:  \t****", "Error Number: \t7"},
                    m_dir.string() + "/" + dump.filename().string()));
  std::string content = readFile(dump);
  std::string block =
      "Error Message: (File does not exist.) \r"
      "Program: (QUILLMOSS) \r"
      "Procedure: (Showaboutprog) \r"
      "Form Name: (frmAboutProg) \r"
      "Caption: (About Quillmoss) \r"
      "Method: (CMDOK.CLICK) \r"
      "Line Number: (****) \r"
      "Error Number: (7) \r\n\r\n";
  EXPECT_EQ(content.substr(0, block.size()), block);
}

TEST_F(FatalReportTest, ListsOnlyTheFirst5000TraceEntries) {
  testsupport::ScriptedDesktop desk;
  // Three entries more than the listing takes. The stack itself still counts all 5003, so the
  // limit belongs to the report.
  for (int i = 1; i <= 5003; ++i) shell::puttracestack("step", "lib", i);
  EXPECT_EQ(shell::tracestack()._curtracestackind, 5003);
  shell::errorhand("p", 1, 1, "m");
  std::string content = readFile(dumpFile());
  std::size_t from = content.find(shell::kTraceStartMarker);
  std::size_t to = content.find(shell::kTraceEndMarker);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The search is confined to the text between the two markers, so nothing in the variable listing
  // can add to the count.
  std::string trace = content.substr(from, to - from);
  std::size_t entries = 0;
  for (std::size_t p = trace.find("Passed "); p != std::string::npos; p = trace.find("Passed ", p + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 5000u);
  // The blank line straight after entry 5000 shows that it is the last one listed.
  EXPECT_NE(trace.find("Passed Step in Lib at line 5000\r\n\r\n"), std::string::npos);
  EXPECT_EQ(trace.find("at line 5001"), std::string::npos);
}

TEST_F(FatalReportTest, FailedMessageBoxLeavesNoDumpButEndsTheProgram) {
  FailingDesktop desk;
  shell::errorhand("p", 1, 1, "m");
  // The box comes before the dump, so when it throws no file has been written. The exception does
  // not escape errorhand, and the program is still ended.
  EXPECT_TRUE(fs::is_empty(m_dir));
  ASSERT_FALSE(m_host.calls.empty());
  EXPECT_EQ(m_host.calls.back(), "endProgram");
}

TEST_F(FatalReportTest, AReportDuringTheReportIsIgnored) {
  testsupport::ScriptedDesktop desk;
  // Releasing the forms fails in its own turn and reaches the hook again.
  m_host.onReleaseAllForms = [] { shell::errorhand("nested", 2, 2, "nested"); };
  shell::errorhand("outer", 1, 1, "outer");
  // The nested call adds no box and no second endProgram; the box shown is that of the outer
  // report.
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_NE(desk.messages[0].text.find("Procedure:    \touter"), std::string::npos);
  EXPECT_EQ(std::count(m_host.calls.begin(), m_host.calls.end(), "endProgram"), 1);
  // Once ended, a later report (a test's next one) runs again.
  dumpFile();
}

TEST_F(FatalReportTest, MissingTempDirectoryIsCreated) {
  testsupport::ScriptedDesktop desk;
  // Two levels are missing, so the parent directory has to be created as well.
  shell::globals().gtempdir = (m_dir / "not" / "there").string() + "/";
  shell::errorhand("p", 1, 1, "m");
  ASSERT_TRUE(fs::is_directory(m_dir / "not" / "there"));
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "not" / "there"), fs::directory_iterator{}), 1);
}

TEST_F(FatalReportTest, UnusableTempDirectoryFallsBackToTheSystemOne) {
  testsupport::ScriptedDesktop desk;
  // A regular file stands where the directory should be, so creating the directory must fail.
  std::ofstream(m_dir / "plainfile") << "x";
  shell::globals().gtempdir = (m_dir / "plainfile").string() + "/";
  shell::FatalReportSettings saved = shell::fatalReportSettings();
  // The address is changed to show that the box takes it from the settings. These outlive the
  // test, hence the saved copy.
  shell::fatalReportSettings().supportAddress = "help@example.org";
  shell::errorhand("p", 1, 1, "m");
  shell::fatalReportSettings() = saved;

  ASSERT_EQ(desk.messages.size(), 1u);
  const std::string& text = desk.messages[0].text;
  // The text after the last \r is the line with the address.
  std::string lastLine = text.substr(text.rfind('\r') + 1);
  EXPECT_EQ(lastLine, "(You can send us by email to help@example.org)");
  std::string system = tabula::os::systemTempDirectory();
  // The system directory is joined to the file name without a separator, so it has to end in one.
  std::size_t at = text.find(system + "SystemError_");
  ASSERT_NE(at, std::string::npos) << text;
  // The path is taken from the box, up to the next \r, as the timestamp in the name is not known
  // beforehand.
  fs::path dump = text.substr(at, text.find('\r', at) - at);
  EXPECT_TRUE(fs::is_regular_file(dump));
  EXPECT_EQ(readFile(dump).rfind("Error Message: (m) \r", 0), 0u);
  // This dump lies outside the test directory, so TearDown would not remove it.
  fs::remove(dump);
  EXPECT_TRUE(fs::is_regular_file(m_dir / "plainfile"));
}

TEST(Getdatetimestripstr, YearMonthDayAndTimeWithoutSeparators) {
  tabula::EnvironmentGuard guard;
  tabula::Environment& env = tabula::Environment::current();
  // A day-first format without century is set to show that the stamp keeps its own order: 7 March
  // 2026 gives 260307. With century on it gives 20260307, so that setting alone affects the
  // result.
  env.dateFormat = tabula::DateFormat::German;
  env.century = false;
  tabula::Date d = tabula::dateFromYmd(2026, 3, 7);
  std::string shortStamp = shell::getdatetimestripstr(d);
  EXPECT_TRUE(shapedLike(shortStamp, "260307-dddddd")) << shortStamp;
  env.century = true;
  std::string longStamp = shell::getdatetimestripstr(d);
  EXPECT_TRUE(shapedLike(longStamp, "20260307-dddddd")) << longStamp;
  // The caller's date format must be unchanged after the calls.
  EXPECT_EQ(env.dateFormat, tabula::DateFormat::German);
}

}  // namespace
