/*
 * Checks how a trace entry is worded and what the trace stack keeps once it is full, discarded or
 * declared anew. The stack is shared by the whole process, so the fixture resets it around each
 * test. Tests push through puttracestack() or the macros and read back through entry().
 */
#include "shell/trace.h"

#include <gtest/gtest.h>

#include "shell/globals.h"

namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { shell::resetTraceStack(); }
  void TearDown() override { shell::resetTraceStack(); }
  // Entries are counted from 1, the vector from 0. at() throws for an n outside the stack, which
  // fails the test.
  const std::string& entry(int n) { return shell::tracestack()._tracestack.at(n - 1); }
};

TEST_F(TraceTest, EntryTextProperCasesRoutineAndLibrary) {
  EXPECT_EQ(shell::traceEntry("setdesktopbackgroundcolor", "quillmoss_utility_procs", 174),
            "Passed Setdesktopbackgroundcolor in Quillmoss_Utility_Procs at line 174");
  // Capitals start afresh after a dot or underscore; the library loses its directory and
  // extension, with either kind of slash.
  EXPECT_EQ(shell::traceEntry("cmdcancel.click", "src/shell/frm_about.cpp", 12),
            "Passed Cmdcancel.Click in Frm_About at line 12");
  EXPECT_EQ(shell::traceEntry("EXEC_SCRIPT", "C:\\Prog\\QUILLMOSS_UTILITY_PROCS.FXP", 9999),
            "Passed Exec_Script in Quillmoss_Utility_Procs at line 9999");
  // The number has room for four digits: 9999 is printed, 10000 becomes four asterisks.
  EXPECT_EQ(shell::traceEntry("x", "y", 10000), "Passed X in Y at line ****");
  EXPECT_EQ(shell::traceEntry("x", "y", 0), "Passed X in Y at line 0");
}

TEST_F(TraceTest, DescriptionFormGivesTheSameEntry) {
  EXPECT_EQ(shell::traceEntryFromDescription(
                "PROCEDURE SETDESKTOPBACKGROUNDCOLOR C:\\QUILLMOSS\\QUILLMOSS_UTILITY_PROCS.FXP", 174),
            "Passed Setdesktopbackgroundcolor in Quillmoss_Utility_Procs at line 174");
  EXPECT_EQ(shell::traceEntryFromDescription(
                "procedure frmabout.cmdcancel.click c:\\program files\\qm\\quillmoss_about.fxp", 3),
            "Passed Frmabout.Cmdcancel.Click in Quillmoss_About at line 3");
  // Too short to hold anything: an entry with empty names, no crash.
  EXPECT_EQ(shell::traceEntryFromDescription("proc", 1), "Passed  in  at line 1");
  shell::puttracestack("PROCEDURE EXEC_SCRIPT /opt/qm/quillmoss_exec.fxp", 77);
  EXPECT_EQ(entry(1), "Passed Exec_Script in Quillmoss_Exec at line 77");
}

TEST_F(TraceTest, MacroTakesRoutineFileAndLine) {
  // Both macros must stay directly below this line, since the expected numbers are counted from
  // here. Testbody is gtest's TestBody() method after proper-casing.
  int line = __LINE__ + 1;
  QM_TRACE();
  QM_TRACE_AS("cmdcancel.click");
  EXPECT_EQ(entry(1), "Passed Testbody in Trace_Test at line " + std::to_string(line));
  EXPECT_EQ(entry(2), "Passed Cmdcancel.Click in Trace_Test at line " + std::to_string(line + 1));
}

TEST_F(TraceTest, KeepsTheFirst5000EntriesAndCountsOn) {
  const shell::TraceStack& t = shell::tracestack();
  EXPECT_EQ(t._tracestacksize, 5000);
  EXPECT_EQ(t._curtracestackind, 0);
  for (int i = 1; i <= 5000; ++i) shell::puttracestack("step", "lib", i);
  EXPECT_EQ(t.storedCount(), 5000);
  EXPECT_EQ(entry(5000), "Passed Step in Lib at line 5000");
  // Ten pushes too many raise the counter to 5010 but store nothing, so slot 5000 keeps the last
  // "step" entry.
  for (int i = 5001; i <= 5010; ++i) shell::puttracestack("late", "lib", i);
  EXPECT_EQ(t._curtracestackind, 5010);
  EXPECT_EQ(t.storedCount(), 5000);
  EXPECT_EQ(t._tracestack.size(), 5000u);
  EXPECT_EQ(entry(1), "Passed Step in Lib at line 1");
  EXPECT_EQ(entry(5000), "Passed Step in Lib at line 5000");
}

TEST_F(TraceTest, DiscardedStackTakesNoMoreEntries) {
  shell::puttracestack("a", "b", 1);
  shell::discardTraceStack();
  shell::puttracestack("a", "b", 2);
  EXPECT_EQ(shell::tracestack().storedCount(), 0);
  EXPECT_TRUE(shell::tracestack()._tracestack.empty());
}

TEST_F(TraceTest, DeclarePublicVarsStartsAnEmptyStack) {
  shell::puttracestack("a", "b", 1);
  shell::declare_public_vars();
  EXPECT_EQ(shell::tracestack()._curtracestackind, 0);
  EXPECT_EQ(shell::tracestack()._tracestacksize, 5000);
  // Slot 1 exists again but holds empty text; without any slots at() would throw here.
  EXPECT_TRUE(entry(1).empty());
}

}  // namespace
