/*
 * Opens error files in the viewer window and checks its text, caption and form class. Each test
 * writes a temporary file, registers a handler that acts as the user while the window is open, and
 * then calls showerrorfile. The fixture removes the written files afterwards.
 */
#include "shell/error_file_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell::ErrorFile;

class ErrorFileViewerTest : public shelltest::ShellFixture {
 protected:
  fs::path write(const std::string& text) {
    // The name depends on the process id alone, so a second write in one test would replace the
    // first file.
    fs::path p = fs::temp_directory_path() / ("qm_errfile_" + std::to_string(::getpid()) + ".err");
    // Binary mode keeps the carriage returns as given, and the temporary stream closes the file at
    // the end of this statement.
    std::ofstream(p, std::ios::binary) << text;
    m_files.push_back(p);
    return p;
  }
  void TearDown() override {
    for (auto& p : m_files) fs::remove(p);
    ShellFixture::TearDown();
  }
  std::vector<fs::path> m_files;
};

TEST_F(ErrorFileViewerTest, ShowsTheWholeFileUnderTheCallersCaptionAndLeavesTheFileAlone) {
  const std::string text = "Error in line 3: unknown command @FOO\r\nError in line 9: missing alias\r\n";
  const fs::path p = write(text);
  desk.onForm<ErrorFile>([&](ErrorFile& f) {
    EXPECT_EQ(f.text, text);
    // Edits stay in the window: the file is compared byte for byte after closing.
    f.text += "typed by the user";
    f.cmdcancel();
  });
  shell::showerrorfile("Script Compilation/Execution Errors", p.string());
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmErrorFile");
  EXPECT_EQ(desk.forms[0].caption, "Script Compilation/Execution Errors");
  std::ifstream in(p, std::ios::binary);
  std::string onDisk((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(onDisk, text);
  EXPECT_EQ(desk.endWaits, 1);
  EXPECT_TRUE(shell::globals().gmenusenabled);  // the viewer leaves the menu to its callers
}

TEST_F(ErrorFileViewerTest, EmptyOrMissingFileShowsAnEmptyWindow) {
  const fs::path p = write("");
  // A missing file is treated like an empty one, with no error raised.
  for (const std::string& file : {p.string(), p.string() + ".missing"}) {
    desk.onForm<ErrorFile>([](ErrorFile& f) { EXPECT_EQ(f.text, ""); });
    shell::showerrorfile("Script Errors", file);
  }
  EXPECT_EQ(desk.forms.size(), 2u);
}

TEST_F(ErrorFileViewerTest, MenuVariantHasOnlyTheExitPad) {
  shell::globals().gformshavemenus = true;
  desk.onForm<ErrorFile>([](ErrorFile& f) {
    auto pads = f.formMenu();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].prompt, "Exit");
    // Running the pad's action must release the form, just as leaving by the button would.
    pads[0].action();
    EXPECT_TRUE(f.released());
  });
  shell::showerrorfile("Compilation Errors", write("x").string());
  EXPECT_EQ(desk.forms.at(0).className, "frmErrorFileM");
}

}  // namespace
