// USE ... AGAIN: programs that open one table in several work areas, as
// self-joins and lookups do, with their exact output and errors.
#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

using langtest::Session;

using Case = langtest::ProgramCase;

// EMP: four people and their managers' ids, with a tag on the id (lines 1-7).
#define EMP                                                                                         \
  "CREATE TABLE emp (id N(3), name C(6), mgr_id N(3))\nINSERT INTO emp VALUES (1, 'Ann', 0)\n"      \
  "INSERT INTO emp VALUES (2, 'Bob', 1)\nINSERT INTO emp VALUES (3, 'Cid', 1)\n"                    \
  "INSERT INTO emp VALUES (4, 'Dan', 2)\nINDEX ON id TAG id\nUSE\n"

const Case kCases[] = {
    {"self_join_and_lookup",
     EMP
     "USE emp IN 1\nUSE emp AGAIN IN 2 ALIAS boss ORDER id\nSET RELATION TO mgr_id INTO boss\n"
     "LIST OFF FIELDS name, boss.name\n? ALIAS(2), ORDER(2), ORDER(1), SELECT()\nGO 4\n? name, boss.name, boss.id\n"
     "SELECT boss\nSEEK 1\n? FOUND(), name, RECNO()\nSELECT emp\n? RECNO(), name, FOUND()\nSET RELATION TO\n"
     "SELECT boss\nSET FILTER TO mgr_id = 1\nCOUNT TO n\nSELECT emp\nCOUNT TO m\n? n, m\n",
     // LIST ends its lines at their last character; Ann has no manager.
     "Ann\nBob    Ann\nCid    Ann\nDan    Bob\n"
     "BOSS ID           1\n"
     "Dan    Bob      2\n"
     ".T. Ann             1\n"
     "         4 Dan    .F.\n"
     "         2          4\n",
     ""},
    {"writes_seen_by_every_area_and_rewrites_refused",
     EMP
     "ON ERROR ? 'error', ERROR(), MESSAGE()\nUSE emp EXCLUSIVE IN 1\nUSE emp IN 2\nUSE emp AGAIN IN 2\n"
     "? ALIAS(2)\nSELECT 2\nREPLACE name WITH 'Abe'\nAPPEND BLANK\nREPLACE id WITH 5, name WITH 'Eve', mgr_id WITH 4\n"
     "SELECT 1\n? RECCOUNT(), name\nGO BOTTOM\n? name, RECNO(2)\nSET DELETED ON\nSELECT 2\nGO 2\nDELETE\n"
     "SELECT 1\nCOUNT TO n\n? n\nSET SAFETY OFF\nPACK\nZAP\nINDEX ON name TAG nm\nREINDEX\nUSE IN 2\n"
     "? USED(1), USED(2)\nPACK\n? RECCOUNT()\nUSE emp AGAIN ALIAS other IN 3\n? ALIAS(3), RECCOUNT(3)\n"
     "CLOSE ALL\nUSE emp AGAIN ALIAS solo\n? ALIAS(), RECCOUNT()\n",
     "error          3 File is in use.\n"
     "B\n"
     "         5 Abe   \n"
     "Eve             5\n"
     "         4\n"
     "error          3 File is in use.\nerror          3 File is in use.\nerror          3 File is in use.\n"
     "error          3 File is in use.\n"
     ".T. .F.\n"
     "         4\n"
     "OTHER          4\n"
     "SOLO          4\n",
     ""},
    {"writes_through_the_child_move_rows_in_the_parents_order",
     // The parent walks its NAME order while the child renames the managers:
     // a renamed row takes its new place in the order at once.
     EMP
     "USE emp\nINDEX ON name TAG name\nUSE\nUSE emp IN 1 ORDER name\nUSE emp AGAIN IN 2 ALIAS boss ORDER id\n"
     "SET RELATION TO mgr_id INTO boss\nSCAN\n  IF !EOF('boss')\n    REPLACE boss.name WITH UPPER(boss.name)\n"
     "  ENDIF\nENDSCAN\nLIST OFF FIELDS name, boss.name\nSET ORDER TO\nLIST OFF FIELDS name\n",
     "ANN\nBOB    ANN\nCid    ANN\nDan    BOB\nANN\nBOB\nCid\nDan\n",
     ""},
    {"areas_have_the_mode_of_the_first_open",
     EMP
     "USE emp NOUPDATE IN 1\nUSE emp AGAIN IN 2\nSELECT 2\nREPLACE name WITH 'x'\n? ISREADONLY(), ISREADONLY(1)\n"
     "CLOSE ALL\nUSE emp IN 1\nUSE emp AGAIN IN 2 NOUPDATE\nSELECT 2\nREPLACE name WITH 'y'\n"
     "? ISREADONLY(), ISREADONLY(1), name\nSELECT 1\nREPLACE name WITH 'z'\n? name, b.name\n",
     ".T. .T.\n.T. .F. Ann   \nz      z     \n",
     "11: The table is open for reading only.\n17: The table is open for reading only.\n"},
    {"areas_names_and_reopening",
     // A USE that is refused leaves the area as it was.
     EMP
     "USE emp IN 1\nUSE emp AGAIN IN 2\nUSE emp IN 1\n? USED(1), ALIAS(1), ALIAS(2)\n"
     "USE emp AGAIN IN 0 ALIAS third\n? ALIAS(3)\nUSE IN 1\nUSE emp IN 1\nUSE IN 2\nUSE IN 3\nUSE emp IN 1\n"
     "? ALIAS(1), USED(2), USED(3)\nSELECT 12\nUSE emp AGAIN\n? ALIAS(), SELECT(), RECNO()\n",
     ".T. EMP B\nTHIRD\nEMP .F. .F.\nW12         12          1\n",
     "10: File is in use.\n15: File is in use.\n"},
    {"sql_self_join_over_two_areas",
     EMP
     "USE emp IN 1\nUSE emp AGAIN IN 2 ALIAS boss\n"
     "SELECT e.name, b.name AS boss FROM emp e JOIN boss b ON e.mgr_id = b.id ORDER BY e.id INTO CURSOR q\n"
     "SCAN\n  ? TRIM(name) + ' ' + TRIM(boss)\nENDSCAN\n? USED('emp'), USED('boss'), RECCOUNT('q')\n",
     "Bob Ann\nCid Ann\nDan Bob\n.T. .T.          3\n",
     ""},
    // A cursor has no file of its own: USE c AGAIN and USE (DBF('c')) AGAIN
    // open another area over the same rows.
    {"again_over_cursors",
     "CREATE CURSOR c (n I, s C(3))\nINSERT INTO c VALUES (1, 'one')\nINSERT INTO c VALUES (2, 'two')\n"
     "USE c AGAIN IN 0 ALIAS c2\n? ALIAS(), SELECT('c2'), RECCOUNT('c2')\nSELECT c2\nGO 2\nREPLACE s WITH 'TWO'\n"
     "SELECT c\nGO 1\n? RECNO(), s, RECNO('c2'), c2.s\nSELECT n FROM c INTO CURSOR q\nUSE (DBF('q')) AGAIN IN 0\n"
     "? ALIAS(), RECCOUNT(4), ALIAS(4), USED('q')\nUSE nosuch AGAIN\n",
     "C          2          2\n         1 one          2 TWO\nQ          2 D .T.\n",
     "15: File 'nosuch.dbf' does not exist.\n"},
};

class UseAgain : public langtest::ProgramCases {};

TEST_P(UseAgain, OutputAndErrors) { langtest::expectProgram(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lang, UseAgain, ::testing::ValuesIn(kCases), langtest::caseName);

}  // namespace
