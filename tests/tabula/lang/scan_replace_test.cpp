// SCAN ... REPLACE ... ENDSCAN over a table open exclusively gathers the
// changed records and writes them in runs: what the program reads, what
// other areas and the file hold, and the records after an error must be
// those of one write per record.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

using langtest::Session;

using Case = langtest::ProgramCase;

const Case kCases[] = {
    {"deleted_rows_hidden_and_shown",
     "USE people EXCLUSIVE\nDELETE FOR city = 'Oslo'\nSCAN\n  REPLACE age WITH age + 1\nENDSCAN\n"
     "SET DELETED OFF\nSCAN\n  REPLACE age WITH age + 100\nENDSCAN\nSCAN\n  ?? age\nENDSCAN\n",
     "130146122162139\n", ""},
    {"filter_for_and_a_row_leaving_the_filter",
     "USE people EXCLUSIVE\nSET FILTER TO city = 'Bergen'\nSCAN FOR age > 40\n"
     "  REPLACE age WITH age * 2, city WITH 'Oslo'\nENDSCAN\nSET FILTER TO\nSCAN\n  ? name, age, city\nENDSCAN\n",
     "Ann         30 Oslo    \nBob         90 Oslo    \nCid         22 Oslo    \nDan         61 Tromso  \n"
     "Eve         38 Bergen  \n",
     ""},
    {"the_loop_reads_what_it_replaced",
     "SET TALK OFF\nUSE people EXCLUSIVE\nSCAN\n  REPLACE age WITH age + 1\n  ?? age\n"
     "  IF RECNO() = 3\n    GO 1\n    ?? '/', age, '/'\n    GO 3\n  ENDIF\nENDSCAN\n"
     "SUM age TO s\n? s = 201, RECCOUNT()\nGO 2\n? age\n",
     " 31 46 23/  31 / 62 39\n.T.          5\n 46\n", ""},
    {"exit_and_a_procedure_in_the_loop",
     "USE people EXCLUSIVE\nSCAN\n  REPLACE age WITH show(age) + 1\n  IF RECNO() = 2\n    EXIT\n  ENDIF\nENDSCAN\n"
     "? RECNO(), age\nGO TOP\n? age\nPROCEDURE show\nPARAMETERS n\n?? n\nRETURN n\n",
     " 30 45\n         2  46\n 31\n", ""},
    {"another_area_replaced_in_the_loop",
     "USE staff IN 2 EXCLUSIVE\nUSE people EXCLUSIVE\nSCAN\n  REPLACE age WITH age + 100\n"
     "  REPLACE staff.age WITH people.age - 1\n  SELECT staff\n  SKIP\n  SELECT people\nENDSCAN\n"
     "SELECT staff\nSCAN\n  ?? age\nENDSCAN\n?\nSELECT people\nSCAN\n  ?? age\nENDSCAN\n",
     "129144121160137\n130145122161138\n", ""},
    {"related_child_replaced",
     "USE staff IN 2 EXCLUSIVE\nSELECT 2\nINDEX ON name TAG name\nSELECT 1\nUSE people EXCLUSIVE\n"
     "SET RELATION TO name INTO staff\nSCAN FOR staff.age > 40\n"
     "  REPLACE staff.age WITH staff.age + 1, age WITH staff.age * 2\nENDSCAN\n"
     "SCAN\n  ? name, age, staff.age\nENDSCAN\n",
     "Ann         30  30\nBob         90  46\nCid         22  22\nDan        122  62\nEve         38  38\n", ""},
    {"nulls_blank_numbers_and_memos",
     "SET TALK OFF\nCREATE TABLE notes (id N(3), amt N(6, 2) NULL, cnt N(4), body M)\n"
     "INSERT INTO notes VALUES (1, 1.5, 2, 'a')\nINSERT INTO notes VALUES (2, .NULL., 3, 'b')\n"
     "APPEND BLANK\nREPLACE id WITH 3, amt WITH 0\nSCAN\n"
     "  REPLACE amt WITH amt + 1, cnt WITH cnt * 2, body WITH body + '!'\nENDSCAN\n"
     "SCAN\n  ? id, amt, cnt, body\nENDSCAN\n",
     "  1   2.50    4 a!\n  2 .NULL.    6 b!\n  3   1.00    0 !\n", ""},
    {"a_number_at_the_edge_of_its_width",
     "SET TALK OFF\nCREATE TABLE edge (n N(5, 2), m N(3))\nAPPEND BLANK\nAPPEND BLANK\nAPPEND BLANK\n"
     "APPEND BLANK\nREPLACE ALL n WITH 1, m WITH 1\nSCAN\n"
     "  REPLACE n WITH ICASE(RECNO() = 1, 99.994, RECNO() = 2, 99.996, RECNO() = 3, -9.99, -9.996)\n"
     "  REPLACE m WITH ICASE(RECNO() = 1, 999.4, RECNO() = 2, 999.6, RECNO() = 3, -99.4, -99.6)\n"
     "ENDSCAN\nSCAN\n  ? n, m\nENDSCAN\n",
     "99.99 999\n 1.00   1\n-9.99 -99\n 1.00   1\n",
     "9: Numeric overflow. Data was lost.\n10: Numeric overflow. Data was lost.\n"
     "9: Numeric overflow. Data was lost.\n10: Numeric overflow. Data was lost.\n"},
    {"macros_that_change_in_the_loop",
     "USE people EXCLUSIVE\nf = 'age + 1'\nfld = 'age'\nSCAN\n  REPLACE &fld WITH &f\n  IF RECNO() = 2\n"
     "    f = 'age + 10'\n  ENDIF\n  IF RECNO() = 3\n    fld = 'name'\n    f = 'UPPER(name)'\n  ENDIF\nENDSCAN\n"
     "SCAN\n  ? name, age\nENDSCAN\n",
     "Ann         31\nBob         46\nCid         32\nDAN         61\nEVE         38\n", ""},
    {"shared_use_writes_as_before",
     "USE people SHARED\nSCAN FOR city = 'Oslo'\n  REPLACE age WITH age - 1\nENDSCAN\nSCAN\n  ?? age\nENDSCAN\n",
     " 29 45 21 61 38\n", ""},
};

class ScanReplace : public langtest::ProgramCases {};

TEST_P(ScanReplace, OutputAndErrors) { langtest::expectProgram(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lang, ScanReplace, ::testing::ValuesIn(kCases), langtest::caseName);

// The AGE field (N(3), after NAME C(10)) of every record of the PEOPLE file
// as the file holds it now.
std::vector<std::string> agesOnDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> ages;
  if (bytes.size() < 32) return ages;
  const auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::size_t count = u(4) | (u(5) << 8) | (u(6) << 16) | (u(7) << 24);
  const std::size_t header = u(8) | (u(9) << 8);
  const std::size_t length = u(10) | (u(11) << 8);
  for (std::size_t r = 0; r < count && header + (r + 1) * length <= bytes.size(); ++r)
    ages.push_back(bytes.substr(header + r * length + 11, 3));
  return ages;
}

// An error in the middle of the loop: when it is reported the file holds the
// rows before it new and the rest old, each record whole; the loop then goes
// on as the language does.
TEST(ScanReplaceFile, AnErrorInTheMiddleFindsEveryRecordOldOrNew) {
  Session session;
  const std::string path = session.dir() + "/people.dbf";
  std::vector<std::vector<std::string>> seen;
  std::string errors;
  auto out = session.run(
      "USE people EXCLUSIVE\nSCAN\n  REPLACE age WITH age * 20\nENDSCAN\n? 'after'\nUSE\n", {},
      [&](tabula::lang::Runner& runner) {
        runner.setErrorHook([&](int line, const std::string& m) {
          errors += std::to_string(line) + ": " + m + "\n";
          seen.push_back(agesOnDisk(path));
        });
      });
  EXPECT_EQ(errors, "3: Numeric overflow. Data was lost.\n");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"600", "900", "440", " 61", " 38"}));
  EXPECT_EQ(out.output, "after\n");
  EXPECT_EQ(agesOnDisk(path), (std::vector<std::string>{"600", "900", "440", " 61", "760"}));
}

// A statement other than the loop's own reads and replaces finds the file
// holding the rows replaced so far: here an error the program raises.
TEST(ScanReplaceFile, AnotherStatementInTheLoopFindsTheRowsWritten) {
  Session session;
  const std::string path = session.dir() + "/people.dbf";
  std::vector<std::vector<std::string>> seen;
  auto out = session.run(
      "USE people EXCLUSIVE\nSCAN\n  REPLACE age WITH age + 1\n  IF RECNO() = 2\n    ERROR 'look'\n  ENDIF\n"
      "ENDSCAN\nUSE\n",
      {}, [&](tabula::lang::Runner& runner) {
        runner.setErrorHook([&](int, const std::string&) { seen.push_back(agesOnDisk(path)); });
      });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{" 31", " 46", " 22", " 61", " 38"}));
  EXPECT_EQ(agesOnDisk(path), (std::vector<std::string>{" 31", " 46", " 23", " 62", " 39"}));
}

}  // namespace
