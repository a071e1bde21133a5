// Programs and their exact output and errors, run over the PEOPLE table.
#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

using langtest::Session;

using Case = langtest::ProgramCase;

const Case kCases[] = {
    {"lexical",
     "* a comment\nNOTE another\nx = 5  && trailing\n? x, \"a\" + ;\n  'b' + [c]\nstore 1 to A\n"
     "? A\n",
     "         5 abc\n         1\n", ""},
    {"print_and_switches",
     "? 1.5, .T., {^2024-03-09}, 'x'\nSET CENTURY ON\nSET DATE TO GERMAN\n? {^2024-03-09}\n"
     "SET DECIMALS TO 3\n? 2/3\n?? 'same line'\n?\n? 'after blank'\n",
     "       1.5 .T. 03/09/24 x\n09.03.2024\n     0.667same line\n\nafter blank\n", ""},
    {"if_case_loops",
     "i = 0\nDO WHILE .T.\n  i = i + 1\n  IF i % 2 = 0\n    LOOP\n  ENDIF\n  IF i > 7\n    EXIT\n"
     "  ENDIF\n  DO CASE\n  CASE i = 1\n    ?? 'one'\n  CASE i < 5\n    ?? 'small'\n  OTHERWISE\n"
     "    ?? 'big'\n  ENDCASE\nENDDO\nFOR j = 10 TO 1 STEP -4\n  ?? j\nENDFOR\n? j\n",
     "onesmallbigbig        10         6         2\n        -2\n", ""},
    {"header_error_leaves_structure",
     "IF nosuch > 1\n  ? 'in'\nELSE\n  ? 'else'\nENDIF\nDO WHILE 'x'\n  ? 'loop'\nENDDO\n"
     "FOR k = 1 TO 'a'\n  ? 'for'\nNEXT\n? 'end'\n",
     "end\n",
     "1: Variable 'NOSUCH' is not found.\n6: Operator/operand type mismatch.\n"
     "9: Operator/operand type mismatch.\n"},
    {"case_and_scan_header_errors_leave_them",
     "DO CASE\nCASE .F.\n  ? 'a'\nCASE nosuch\n  ? 'b'\nOTHERWISE\n  ? 'c'\nENDCASE\nUSE people\n"
     "SCAN FOR age > 'x'\n  ? 'row'\nENDSCAN\n? 'after', RECNO()\n",
     "after          1\n", "4: Variable 'NOSUCH' is not found.\n10: Operator/operand type mismatch.\n"},
    {"scan_filter_order",
     "USE people\nSET ORDER TO TAG byname\nINDEX ON city + name TAG bycity\nSET FILTER TO age > 25\n"
     "SCAN FOR city <> 'Tromso'\n  ? name, age\nENDSCAN\nSET FILTER TO\nSCAN WHILE city = 'Bergen'\n"
     "  ? RECNO()\nENDSCAN\n",
     "Bob         45\nEve         38\nAnn         30\n",
     "2: Tag BYNAME is not found.\n"},
    {"seek_and_locate",
     "USE people\nINDEX ON UPPER(name) TAG byname\nSEEK 'CID'\n? FOUND(), RECNO(), name\nSEEK 'ZED'\n"
     "? FOUND(), EOF()\nSET ORDER TO\nLOCATE FOR city = 'Bergen'\n? RECNO()\nCONTINUE\n? RECNO()\n"
     "CONTINUE\n? EOF(), FOUND()\nSET ORDER TO 0\nSEEK 'X'\n",
     ".T.          3 Cid       \n.F. .T.\n         2\n         5\n.T. .F.\n",
     "15: Table has no index order set.\n"},
    {"seek_with_set_near",
     "USE people\nINDEX ON UPPER(name) TAG byname\nSET NEAR ON\nSEEK 'BZ'\n? FOUND(), EOF(), name, SET('NEAR')\n"
     "SEEK 'ZED'\n? FOUND(), EOF()\nSET EXACT ON\nSEEK 'CI'\n? FOUND(), EOF(), name\nSET NEAR OFF\nSEEK 'BZ'\n"
     "? FOUND(), EOF()\n",
     ".F. .F. Cid        ON\n.F. .T.\n.F. .F. Cid       \n.F. .T.\n",
     ""},
    {"set_nulldisplay",
     "x = .NULL.\n? x\nSET NULLDISPLAY TO '(none)'\n? x, SET('NULLDISPLAY'), SET('NULL')\nSET NULL OFF\n"
     "? SET('NULL')\nSET NULLDISPLAY TO\n? x\n",
     ".NULL.\n(none) (none) ON\nOFF\n.NULL.\n",
     ""},
    // INDEX ON makes the new tag the order and goes to its first record;
    // SET ORDER keeps the pointer where it is.
    {"index_on_goes_top",
     "USE people\nGO 3\nINDEX ON name TAG byname DESC\n? RECNO(), name, ORDER()\nINDEX ON age TAG byage\n"
     "? RECNO(), age\nGO 4\nINDEX ON city TAG bycity FOR city = 'Bergen'\n? RECNO(), city\n"
     "SET ORDER TO TAG byname\n? RECNO()\nINDEX ON name TAG nobody FOR age > 100\n? RECNO(), EOF()\n",
     "         5 Eve        BYNAME\n         3  22\n         2 Bergen  \n         2\n         6 .T.\n",
     ""},
    // BLANK empties the fields of the current record, or of its scope; the
    // pointer ends where the scope ends, as after REPLACE.
    {"blank_fields_and_scopes",
     "USE people\nGO 2\nBLANK\n? RECNO(), EMPTY(name), EMPTY(age), EMPTY(city), ISBLANK(age)\nGO 3\n"
     "BLANK FIELDS city NEXT 2\n? RECNO(), city + '|', name\nBLANK FIELDS age FOR city = 'Bergen'\n"
     "COUNT FOR EMPTY(age) TO n\nSUM age TO s\n? n, s, RECNO(), EOF()\nGO 1\nBLANK FIELDS nosuch\n? name\n",
     "         2 .T. .T. .T. .T.\n         4         | Dan       \n         2        113          6 .T.\n"
     "Ann       \n",
     "13: Variable 'NOSUCH' is not found.\n"},
    {"blank_memo_shared_and_in",
     "CREATE TABLE notes (id N(3), body M, ok L, born D)\n"
     "INSERT INTO notes VALUES (1, 'first note', .T., {^2024-01-02})\n"
     "INSERT INTO notes VALUES (2, 'second', .T., {^2024-01-03})\nUSE\nUSE notes SHARED\nGO 1\n"
     "BLANK FIELDS body, ok, born\n? id, LEN(body), EMPTY(ok), EMPTY(born)\nSELECT 0\nUSE people\n"
     "BLANK FIELDS id NEXT 1 IN notes\n? EMPTY(notes->id), RECNO('notes'), ALIAS()\nSELECT notes\nGO 2\n"
     "? id, body\n",
     "  1          0 .T. .T.\n.T.          1 PEOPLE\n  2 second\n",
     ""},
    {"index_options_exact_seek_reindex",
     "USE people EXCLUSIVE\nINDEX ON city TAG towns UNIQUE\nCOUNT TO n\nINDEX ON name TAG who FOR age > 30 DESC\n"
     "COUNT TO m\nGO TOP\n? n, m, name, ORDER()\nSET ORDER TO TAG towns\nSET EXACT OFF\nSEEK 'Ber'\n? FOUND()\n"
     "SET EXACT ON\nSEEK 'Ber'\n? FOUND(), EOF()\nSEEK 'Bergen'\n? FOUND()\nREINDEX\n? TAG(1), TAG(2), TAG(3)\n"
     "INDEX ON nosuch TAG bad\nSET ORDER TO 2\n? ORDER()\nSET ORDER TO 7\n",
     "         3          3 Eve        WHO\n.T.\n.F. .T.\n.T.\nTOWNS WHO \nWHO\n",
     "19: Variable 'NOSUCH' is not found.\n22: Index tag is not found.\n"},
    {"replace_scopes",
     "USE people\nSET TALK ON\nREPLACE age WITH age + 1 FOR city = 'Oslo'\nGO 2\n"
     "REPLACE age WITH 0, city WITH 'X' NEXT 2\nGO TOP\nREPLACE name WITH 'Zed'\nSET TALK OFF\n"
     "LIST OFF\nREPLACE nosuch WITH 1\n",
     "2 records replaced\n2 records replaced\n1 records replaced\n"
     "Zed         31 Oslo\nBob          0 X\nCid          0 X\nDan         61 Tromso\nEve         38 Bergen\n",
     "10: Variable 'NOSUCH' is not found.\n"},
    {"aggregates",
     "USE people\nCOUNT TO n\nCOUNT FOR city = 'Oslo' TO o\nSUM age TO total\nSUM age, 1 FOR age > 30 TO s, c\n"
     "GO 2\nCOUNT REST WHILE age > 40 TO w\nCOUNT NEXT 3 TO nx\nCOUNT RECORD 4 TO r\n? n, o, total, s, c, w, nx, r\n",
     "         5          2        196        144          3          1          3          1\n", ""},
    // Where a scope leaves the record pointer: on the last row of NEXT n, at
    // the end of the file when NEXT n meets it first, on the row WHILE stops at.
    {"scope_end_positions",
     "USE people\nGO 2\nCOUNT NEXT 2 TO n\n? n, RECNO(), EOF()\nGO 4\nCOUNT NEXT 9 TO n\n? n, EOF()\n"
     "GO 4\nLIST NEXT 5 OFF\n? EOF()\nGO 1\nCOUNT REST WHILE age < 40 TO n\n? n, RECNO(), EOF()\n"
     "GO 5\nCOUNT NEXT 1 TO n\n? n, RECNO(), EOF()\n",
     "         2          3 .F.\n         2 .T.\nDan         61 Tromso\nEve         38 Bergen\n.T.\n"
     "         1          2 .F.\n         1          5 .F.\n",
     ""},
    {"scope_before_the_list",
     "USE people\nDISPLAY ALL name, age FOR age > 40 OFF\nGO 2\nLIST NEXT 2 name OFF\nSUM NEXT 3 age TO s\n? s\n"
     "LIST RECORD 5 city OFF\nGO 1\nLIST NEXT 1+1 name OFF\n",
     "Bob         45\nDan         61\nBob\nCid\n       121\nBergen\nAnn\nBob\n", ""},
    {"delete_recall_pack",
     "USE people EXCLUSIVE\nDELETE FOR age < 35\nCOUNT TO visible\nSET DELETED OFF\nCOUNT FOR DELETED() TO d\n"
     "GO 1\nRECALL\nSET DELETED ON\nSET SAFETY OFF\nPACK\n? visible, d, RECCOUNT()\nZAP\n? RECCOUNT()\n",
     "         3          2          4\n         0\n", ""},
    {"list_display",
     "USE people\nSET HEADINGS ON\nLIST FOR age > 40\nGO 3\nDISPLAY\nLIST FIELDS name, age * 2 NEXT 2 OFF\n",
     "Record#  NAME       AGE CITY\n      2  Bob         45 Bergen\n      4  Dan         61 Tromso\n"
     "Record#  NAME       AGE CITY\n      3  Cid         22 Oslo\nname       age * 2\nCid             44\nDan            122\n",
     ""},
    {"procedures_by_value_and_reference",
     "a = 1\nb = 2\nc = 3\nDO bump WITH a, (b), @c\n? a, b, c\n? twice(21), twice(twice(1))\n"
     "DO nosuch\nPROCEDURE bump\nPARAMETERS x, y, z\nx = x + 10\ny = y + 10\nz = z + 10\nRETURN\n"
     "FUNCTION twice(n)\nRETURN n * 2\nENDFUNC\n",
     "        11          2         13\n        42          4\n", "7: File 'nosuch.prg' does not exist.\n"},
    {"private_and_local",
     "PRIVATE p\np = 'outer'\nLOCAL l\nl = 'mine'\nDO show\n? p, l\nPROCEDURE show\n? p\n? TYPE('l')\n"
     "PRIVATE p\np = 'inner'\nDO deeper\nPROCEDURE deeper\n? p\n",
     "outer\nU\ninner\nouter mine\n", ""},
    {"arrays_and_release",
     "DIMENSION a(2, 2)\na(1, 2) = 'x'\nSTORE 7 TO a(2, 1), b\n? a(1, 2), a(2, 1), b\n? a(3, 1)\nRELEASE b\n? b\n",
     "x          7          7\n",
     "5: Invalid subscript reference.\n7: Variable 'B' is not found.\n"},
    {"dimension_keeps_the_scope",
     "PUBLIC ARRAY g(2)\ng(2) = 'k'\nDO grow\n? TYPE('g(4)'), g(2)\nPROCEDURE grow\nDIMENSION g(4)\ng(4) = 1\n",
     "N k\n", ""},
    {"macro_substitution",
     "f = 'people'\nUSE &f\nfld = 'name'\nGO 2\n? &fld, &fld.\ncmd = '? \"ran\", RECNO()'\n&cmd\nself = '&self'\n&self\n& ?\n"
     "FOR i = 1 TO 3\n  e = 'i * ' + STR(i, 1)\n  ?? &e\nNEXT\nUSE (f) ALIAS p2\n? ALIAS()\n",
     "Bob        Bob       \nran          2         1         4         9\nP2\n",
     "9: Syntax error.\n10: Syntax error.\n"},
    {"on_error",
     "ON ERROR DO handler WITH ERROR(), MESSAGE(), LINENO()\nx = nosuch + 1\n? 'next'\nON ERROR\n"
     "y = 1 / 0\n? 'last', ERROR()\nPROCEDURE handler\nPARAMETERS n, m, l\n? 'caught', n, m, l\n",
     "caught         12 Variable 'NOSUCH' is not found.          2\nnext\nlast       1307\n",
     "5: Division by zero.\n"},
    {"work_areas",
     "USE people\nSELECT 0\n? SELECT(), USED(1), USED(2)\nSELECT people\n? ALIAS()\n"
     "USE staff IN 3 ALIAS other\n? SELECT(), ALIAS(3), USED(3)\nSELECT other\nGO BOTTOM\nSKIP\n"
     "? EOF(), RECNO()\nSKIP\nGO 99\nUSE\nCLOSE TABLES\n? USED(1), USED(3)\nSKIP\nSELECT nope\n",
     "         2 .T. .F.\nPEOPLE\n         1 OTHER .T.\n.T.          6\n.F. .F.\n",
     "12: End of file encountered.\n13: Record is out of range.\n"
     "17: No table is open in the current work area.\n18: Alias 'NOPE' is not found.\n"},
    {"append_blank",
     "USE people\nAPPEND BLANK\nREPLACE name WITH 'New', age WITH 1\n? RECCOUNT(), RECNO(), name, age\n",
     "         6          6 New          1\n", ""},
    {"recursion_is_bounded",
     "? down(5)\n? down(100000)\n? 'still here'\nFUNCTION down(n)\nIF n <= 0\n  RETURN 0\nENDIF\n"
     "RETURN 1 + down(n - 1)\n",
     "         5\nstill here\n", "2: DO nesting is too deep.\n"},
    // Aliases are names of the run: resolved when the statement runs.
    {"alias_fields",
     "USE people\n? people->name, people.age\nUSE staff IN 2\nSELECT staff\nGO 3\nSELECT people\n"
     "? people.name, staff->name\nCOUNT FOR staff->city = city TO n\n? n\nLOCATE FOR name = staff.name\n"
     "? RECNO()\nSCAN FOR people->age > 40\n  ?? people->name\nENDSCAN\n?\nINDEX ON people->city + name TAG towns\n"
     "GO TOP\n? name\nSET FILTER TO staff->age < age\nCOUNT TO m\n? m\nSET FILTER TO\nUSE IN staff\n? staff->name\n"
     "? nope.name\n",
     "Ann         30\nAnn        Cid       \n         2\n         3Bob       Dan       \n\n"
     "Bob       \n         4\n",
     "24: Alias 'STAFF' is not found.\n25: Alias 'NOPE' is not found.\n"},
    {"replace_alias_fields_and_in",
     "USE people\nUSE staff IN 2\nSELECT people\nREPLACE staff.name WITH 'Zoe', age WITH 99\n"
     "? name, age, staff->name, staff->age\nREPLACE city WITH 'Lima' IN staff\n? city, staff->city\n"
     "SELECT staff\nREPLACE people->city WITH 'Rome'\nSELECT people\n? city\nREPLACE nope.name WITH 'x'\n",
     "Ann         99 Zoe         30\nOslo     Lima    \nRome    \n", "12: Alias 'NOPE' is not found.\n"},
    {"replace_cuts_text_numbers_overflow",
     "USE people\nREPLACE name WITH 'Bartholomew the Great'\n? name, LEN(name)\n"
     "ON ERROR ? 'error', ERROR(), MESSAGE()\nREPLACE age WITH 12345\n? age\nREPLACE age WITH -99\n? age\n"
     "REPLACE age WITH -100\n? age\nREPLACE ALL age WITH RECNO() * 300\n? age\nGO 3\n? age\n",
     "Bartholome         10\nerror         39 Numeric overflow. Data was lost.\n 30\n-99\n"
     "error         39 Numeric overflow. Data was lost.\n-99\nerror         39 Numeric overflow. Data was lost.\n"
     " 61\n900\n",
     ""},
    // Type errors are found when the statement runs, so ON ERROR sees them.
    {"type_errors_at_run_time",
     "ON ERROR ? 'trapped', ERROR(), MESSAGE()\nx = 1 / \"a\"\n? 'next'\ny = -\"a\"\nz = .NOT. 5\n"
     "w = 'a' .AND. .T.\n? LEN(5)\nIF .F.\n  ? 1 + 'never run'\nENDIF\nON ERROR\n? {^2024-01-01} * 2\n? 'end'\n",
     "trapped        107 Operator/operand type mismatch.\nnext\n"
     "trapped        107 Operator/operand type mismatch.\ntrapped        107 Operator/operand type mismatch.\n"
     "trapped        107 Operator/operand type mismatch.\n"
     "trapped         11 Function argument value, type, or count is invalid.\nend\n",
     "12: Operator/operand type mismatch.\n"},
    {"unknown_function_is_a_missing_program",
     "ON ERROR ? 'trapped', ERROR(), MESSAGE()\n? nosuchfn(1, 2)\n? 'on'\n? GETWIDGET('HOME')\n? twice(4)\n"
     "ON ERROR\n? later(1)\nFUNCTION twice(n)\nRETURN n * 2\n",
     "trapped          1 File 'nosuchfn.prg' does not exist.\non\n"
     "trapped          1 File 'getwidget.prg' does not exist.\n         8\n",
     "7: File 'later.prg' does not exist.\n"},
    // Arrays: shape functions, sorting, searching, copying; passed whole
    // by reference with DO ... WITH and @ in calls.
    {"arrays_whole",
     "DIMENSION a(3, 2)\n? ALEN(a), ALEN(a, 1), ALEN(a, 2)\na(1,1) = 'c'\na(2,1) = 'a'\na(3,1) = 'b'\n"
     "a(1,2) = 1\na(2,2) = 2\na(3,2) = 3\n? a(3), a(2, 1), AELEMENT(a, 3, 2), ASUBSCRIPT(a, 5, 1), ASUBSCRIPT(a, 5, 2)\n= ASORT(a)\n"
     "? a(1,1), a(1,2), a(2,1), a(2,2), a(3,1), a(3,2)\n? ASCAN(a, 'b'), ASCAN(a, 3), ASCAN(a, 'z'), ASCAN(a, 'c', 1, -1, 1, 8)\nDO fill WITH a\n? ALEN(a), a(4, 2)\n? twice(@a), a(1, 1)\n"
     "? PCOUNT(), count3(1, 2), count3()\nx = 5\n= bump(@x)\n? x\nDIMENSION b(2)\n"
     "b(1) = 'one'\nb(2) = 'two'\nDIMENSION b(3)\n? b(1), b(2), b(3)\n= ACOPY(b, c)\n"
     "? ALEN(c), c(2)\n= ADEL(b, 1)\n? b(1), b(2), b(3)\n= AINS(b, 2)\n? b(1), b(2), b(3)\n"
     "PROCEDURE fill\nPARAMETERS arr\nDIMENSION arr(4, 2)\narr(4, 2) = 'new'\nRETURN\n"
     "FUNCTION twice(m)\nm(1, 1) = 'changed'\nRETURN ALEN(m) * 2\nFUNCTION count3(p1, p2, p3)\nRETURN PCOUNT()\n"
     "FUNCTION bump(n)\nn = n + 1\nRETURN .T.\n",
     "         6          3          2\na a          6          3          1\na          2 b          3 c          1\n         3          4          0          3\n"
     "         8 new\n        16 changed\n         0          2          0\n         6\n"
     "one two .F.\n         3 two\ntwo .F. .F.\ntwo .F. .F.\n",
     ""},
    {"array_errors_and_pcount",
     "DIMENSION a(2)\n? ALEN(a, 3)\n? ALEN(nosuch)\nx = 1\n? ALEN(x)\n? AELEMENT(a, 3)\n? ASORT(a, 5)\n"
     "DIMENSION g(2, 3)\ng(5) = 'five'\n? g(2, 2), g(5)\nDIMENSION g(3, 3)\n? g(5), g(2, 2), TYPE('g(9)')\n"
     "DO show WITH 1, 'two'\n? PARAMETERS()\nPROCEDURE show\nPARAMETERS p1, p2, p3\n? PCOUNT(), TYPE('p3')\n",
     "five five\nfive five L\n         2 L\n         2\n",
     "2: Function argument value, type, or count is invalid.\n3: Variable 'NOSUCH' is not found.\n"
     "5: 'X' is not an array.\n6: Invalid subscript reference.\n7: Invalid subscript reference.\n"},
    // Error recovery: RETRY runs the failed statement again, RETURN TO
    // MASTER goes back to the main program.
    {"retry_and_return_to_master",
     "tries = 0\nON ERROR DO fix\nx = y + 1\n? 'x is', x, tries\nON ERROR DO bail\nDO deep\n? 'back in main'\n"
     "ON ERROR\n? LINENO(), LINENO(1), SYS(16)\nDO where\n"
     "PROCEDURE fix\ntries = tries + 1\nIF tries = 2\n  PUBLIC y\n  y = 41\nENDIF\nRETRY\n"
     "PROCEDURE deep\nDO deeper\n? 'not here'\nPROCEDURE deeper\nz = nosuch\n? 'nor here'\n"
     "PROCEDURE bail\n? 'bailing', ERROR()\nRETURN TO MASTER\n"
     "PROCEDURE where\n? LINENO(), LINENO(1), SYS(16)\n",
     "x is         42          2\nbailing         12\nback in main\n         9          9 \n"
     "        28          2 PROCEDURE WHERE\n",
     ""},
    // The string, memo, file name, numeric and date functions programs use.
    {"text_and_number_functions",
     "t = 'The quick brown fox jumps over the lazy dog'\nSET MEMOWIDTH TO 10\n"
     "? MEMLINES(t), MLINE(t, 1), MLINE(t, 2), MLINE(t, 5), SET('MEMOWIDTH')\n? ATLINE('lazy', t), ATCLINE('LAZY', t)\n"
     "? STREXTRACT('<a>one</a><a>two</a>', '<a>', '</a>', 2), STREXTRACT('k=v;', 'k=', ';', 1, 4)\nx = 6\n"
     "? TEXTMERGE('x is <<x * 7>>, <<UPPER(\"ok\")>>')\n"
     "? GETENV('QM_NO_SUCH_VAR') == '', EVL('', 'dflt'), ICASE(x = 1, 'one', x = 6, 'six', 'other')\n"
     "? JUSTSTEM('/a/b/c.txt'), JUSTEXT('c.txt'), JUSTFNAME('/a/b/c.txt'), FORCEEXT('c.txt', 'prg'), JUSTPATH('/a/b/c.txt')\n"
     "SET DECIMALS TO 2\n? FV(100, 0.01, 12), PV(100, 0.01, 12), PAYMENT(1000, 0.01, 12)\n"
     "? BITAND(12, 10), BITOR(12, 10), BITXOR(12, 10), BITLSHIFT(1, 4), BITTEST(5, 2)\n"
     "? QUARTER({^2024-05-09}), SOUNDEX('Robert'), DIFFERENCE('Robert', 'Rupert')\n"
     "? MDY({^2024-03-09}), DMY({^2024-03-09})\nSET FIXED ON\n? 7, 1/4\nSET FIXED OFF\n? 7\n"
     "? EXECSCRIPT('PARAMETERS a, b' + CHR(13) + 'RETURN a * b', 6, 7)\n"
     "n = ALINES(arr, 'one' + CHR(13) + CHR(10) + 'two' + CHR(10) + CHR(10) + 'three', 4)\n? n, arr(3)\n"
     "? MLINE(t, 1, 4)\n",
     "         5 The quick brown fox dog         10\n         4          4\ntwo k=v;\nx is 42, OK\n"
     ".T. dflt six\nc txt c.txt c.prg /a/b\n   1268.25    1125.51      88.85\n"
     "         8         14          6         16 .T.\n         2 R163          4\n"
     "March 09, 24 09 March 24\n      7.00       0.25\n         7\n        42\n         3 three\nquick\n",
     ""},
    {"table_and_index_functions",
     "USE people\nINDEX ON name TAG name\n? SEEK('Cid'), RECNO(), SEEK('Zed'), EOF()\nGO 1\n"
     "? INDEXSEEK('Dan'), RECNO(), INDEXSEEK('Dan', .T.), RECNO(), KEYMATCH('Bob'), KEYMATCH('Bobby')\n"
     "? LOOKUP(city, 'Eve', name), RECNO(), LOOKUP(name, 'Tromso', city), RECNO()\n"
     "? LOOKUP(age, 'X', name), EOF()\n? SEEK('Ann', 'people', 'name'), SEEK('Eve', 1)\n"
     "? RECSIZE(), HEADER(), AFIELDS(flds), flds(2, 1), flds(2, 2), flds(2, 3), ALEN(flds, 2)\n"
     "? ISEXCLUSIVE(), ISREADONLY(), INKEY(), LASTKEY(), CPDBF() > 0\n"
     "? LEN(SYS(3)), SYS(2003) == SYS(5) + SYS(2003), SYS(2000, '*.DBF'), SYS(2000, '*.DBF', 1), SYS(2000, '*.DBF', 1) == ''\n"
     "? SEEK('x', 'nope')\nSET ORDER TO\n? SEEK('Ann')\n",
     ".T.          3 .F. .T.\n.T.          1 .T.          4 .T. .F.\n"
     "Bergen            5 Dan                 4\n  0 .T.\n.T. .T.\n"
     "        22        392          3 AGE N          3         18\n"
     ".F. .F.          0          0 .T.\n         8 .T. PEOPLE.DBF STAFF.DBF .T.\n",
     "12: Alias 'NOPE' is not found.\n14: Table has no index order set.\n"},
    // FSIZE(): a field's width; under SET COMPATIBLE ON (DB4) a file's size.
    {"fsize_and_set_compatible",
     "USE people\n? FSIZE('name'), FSIZE('age'), SET('COMPATIBLE')\nSET COMPATIBLE ON\n"
     "? SET('COMPATIBLE'), FSIZE('people.dbf') = HEADER() + RECCOUNT() * RECSIZE() + 1\n? FSIZE('nosuch.txt')\n"
     "SET COMPATIBLE FOXPLUS\n? FSIZE('city')\nSET COMPATIBLE DB4\n? SET('COMPATIBLE')\n",
     "        10          3 OFF\nON .T.\n         8\nON\n", "5: File 'nosuch.txt' does not exist.\n"},
    // SET COLLATE TO "GENERAL": the indexes built from then on order text
    // ignoring case and accents, and SEEK finds it so; the tag keeps its
    // collation (IDXCOLLATE()) when reopened, changed and reindexed.
    {"set_collate_general",
     "CREATE TABLE names (name C(10))\nINSERT INTO names VALUES ('\xC3\xA9mile')\nINSERT INTO names VALUES ('Zoe')\n"
     "INSERT INTO names VALUES ('adam')\nINSERT INTO names VALUES ('Eve')\nINSERT INTO names VALUES ('Bob')\n"
     "INDEX ON name TAG mach\n? SET('COLLATE')\nSET COLLATE TO \"GENERAL\"\nINDEX ON name TAG gen\n"
     "? SET('COLLATE'), IDXCOLLATE(1), IDXCOLLATE(2), IDXCOLLATE(3) == ''\n"
     "SCAN\n  ?? TRIM(name) + ' '\nENDSCAN\n?\nSET ORDER TO mach\nSCAN\n  ?? TRIM(name) + ' '\nENDSCAN\n?\n"
     "SET ORDER TO gen\nSET EXACT OFF\nSEEK 'EMI'\n? FOUND(), TRIM(name)\nSEEK 'eve'\n? FOUND(), TRIM(name)\n"
     "SET EXACT ON\nSEEK 'EMILE'\n? FOUND(), TRIM(name)\nSEEK 'emi'\n? FOUND()\nSET ORDER TO mach\nSEEK 'emile'\n"
     "? FOUND()\nSET ORDER TO gen\nGO TOP\nREPLACE name WITH '\xC3\x81" "bel'\nAPPEND BLANK\nREPLACE name WITH 'EVA'\n"
     "SCAN\n  ?? TRIM(name) + ' '\nENDSCAN\n?\nUSE\nSET COLLATE TO 'machine'\nUSE names ORDER gen EXCLUSIVE\n"
     "? IDXCOLLATE('names.cdx', 2, 'names'), SET('COLLATE')\nREINDEX\nSCAN\n  ?? TRIM(name) + ' '\nENDSCAN\n? IDXCOLLATE(2)\n"
     "SET COLLATE TO \"SPANISH\"\n? SET('COLLATE')\n",
     "MACHINE\nGENERAL MACHINE GENERAL .T.adam Bob \xC3\xA9mile Eve Zoe \nBob Eve Zoe adam \xC3\xA9mile \n\n"
     ".T. \xC3\xA9mile\n.T. Eve\n.T. \xC3\xA9mile\n.F.\n.F.\xC3\x81" "bel Bob \xC3\xA9mile EVA Eve Zoe \n\n"
     "GENERAL MACHINE\xC3\x81" "bel Bob \xC3\xA9mile EVA Eve Zoe \nGENERAL\nMACHINE\n",
     "53: Collating sequence \"SPANISH\" is not found.\n"},
    // Relations: the child follows its parent; SET SKIP repeats the parent
    // for each of its child rows.
    {"relations",
     "CREATE TABLE cust (id N(3), name C(6))\nINSERT INTO cust VALUES (1, 'Acme')\nINSERT INTO cust VALUES (2, 'Bolt')\nINSERT INTO cust VALUES (3, 'Cog')\nCREATE TABLE orders (custid N(3), amount N(6))\nINSERT INTO orders VALUES (2, 10)\nINSERT INTO orders VALUES (1, 20)\nINSERT INTO orders VALUES (2, 30)\nINDEX ON custid TAG custid\nSELECT cust\nSET RELATION TO id INTO orders\n"
     "? RELATION(1), TARGET(1), RELATION(2) == ''\nGO 2\n? name, orders.amount, RECNO('orders')\nGO 3\n"
     "? name, EOF('orders')\nSCAN FOR orders.amount > 15\n  ? name, orders.amount\nENDSCAN\nSET SKIP TO orders\n"
     "SCAN\n  ? name, orders.amount\nENDSCAN\nCOUNT FOR orders->amount = 0 TO n\n? n\nLIST name, orders.amount\n"
     "SET SKIP TO\nREPLACE ALL name WITH TRIM(name) + STR(orders.amount, 2)\nLIST name OFF\n"
     "SET RELATION OFF INTO orders\nGO 1\nSELECT orders\n? RECNO()\nSELECT cust\nSET RELATION TO id INTO orders\n"
     "SELECT orders\nSET RELATION TO custid INTO cust\nSELECT cust\nSET RELATION TO\n? RELATION(1) == ''\n"
     "SET RELATION TO id INTO nope\nSET ORDER TO 0 IN orders\nSET RELATION TO RECNO() + 1 INTO orders\nGO 2\n? orders.amount, RECNO('orders')\n",
     "ID ORDERS .T.\nBolt       10          1\nCog    .T.\nAcme       20\nAcme       20\nBolt       10\nBolt       30\n"
     "Cog         0\n         1\n      1  Acme              20\n      2  Bolt              10\n      2  Bolt              30\n"
     "      3  Cog                0\nAcme20\nBolt10\nCog 0\n         4\n.T.\n    30          3\n",
     "37: Cyclic relation.\n41: Alias 'NOPE' is not found.\n"},
    // A child row hidden by SET DELETED or the child's filter does not
    // relate: the next row shown with the key does, else the child's end.
    {"relation_passes_hidden_child_rows",
     "SET DELETED ON\nCREATE TABLE o (cid N(3), what C(5))\nINSERT INTO o VALUES (1, 'old')\n"
     "INSERT INTO o VALUES (1, 'new')\nINSERT INTO o VALUES (2, 'gone')\nINSERT INTO o VALUES (3, 'cut')\n"
     "GO 1\nDELETE\nGO 3\nDELETE\nINDEX ON cid TAG cid\nSET FILTER TO what <> 'cut'\n"
     "CREATE TABLE c (id N(3), name C(5))\nINSERT INTO c VALUES (1, 'Acme')\nINSERT INTO c VALUES (2, 'Bolt')\n"
     "INSERT INTO c VALUES (3, 'Cog')\nSET RELATION TO id INTO o\nSCAN\n  ? name, o.what, EOF('o')\nENDSCAN\n",
     "Acme  new   .F.\nBolt        .T.\nCog         .T.\n", ""},
    // COPY TO ARRAY: a row per record; APPEND FROM ARRAY: a record per row,
    // text cut to its field, an element of another type leaving it blank.
    {"copy_to_and_append_from_array",
     "CREATE TABLE p (name C(5), age N(3), born D)\nINSERT INTO p VALUES ('Ann', 30, {^1990-01-02})\nINSERT INTO p VALUES ('Bob', 45, {^1980-05-06})\nINSERT INTO p VALUES ('Cid', 22, {^2000-07-08})\n"
     "COPY TO ARRAY a\n? ALEN(a, 1), ALEN(a, 2), a(2, 1), a(3, 2), a(1, 3)\nCOPY TO ARRAY b FIELDS name FOR age > 25\n? ALEN(b, 1), ALEN(b, 2), b(2, 1)\n"
     "DIMENSION c(2, 2)\nc(1, 1) = 'Dan'\nc(1, 2) = 61\nc(2, 1) = 'Evelyn Long'\n"
     "c(2, 2) = 'x'\nAPPEND FROM ARRAY c\n? RECCOUNT()\nGO 4\n"
     "? name, age\nGO 5\n? name, age\nDIMENSION d(3)\n"
     "d(1) = 'Fay'\nd(2) = 19\nAPPEND FROM ARRAY d FIELDS name, age\n? RECCOUNT(), name, age\n",
     "         3          3 Bob    22 01/02/90\n         2          1 Bob  \n         5\nDan    61\nEvely   0\n         6 Fay    19\n",
     ""},
    // APPEND FROM ARRAY ... FOR: the condition read on each row as it would
    // be appended (an element of another type than its field blank there).
    {"append_from_array_for",
     "CREATE TABLE q (name C(5), age N(3))\nDIMENSION a(3, 2)\na(1, 1) = 'Ann'\na(1, 2) = 30\na(2, 1) = 'Bob'\n"
     "a(2, 2) = 45\na(3, 1) = 'Cid'\na(3, 2) = 'x'\nAPPEND FROM ARRAY a FOR age > 25\n? RECCOUNT()\n"
     "APPEND FROM ARRAY a FOR age = 0\nLIST OFF\nAPPEND FROM ARRAY a FIELDS name FOR age = 0\n? RECCOUNT()\n"
     "APPEND FROM ARRAY a FOR nosuch > 1\n? RECCOUNT(), ALIAS()\n",
     "         2\nAnn    30\nBob    45\nCid     0\n         6\n         6 Q\n",
     "15: Variable 'NOSUCH' is not found.\n"},
    // SET FIELDS TO adds to the area's list and sets SET FIELDS ON: LIST,
    // DISPLAY, COPY TO and COPY TO ARRAY see those fields, in that order.
    {"set_fields",
     "USE people\nSET FIELDS TO name\nSET FIELDS TO city, people.name\n? SET('FIELDS')\nLIST OFF NEXT 2\n"
     "SET FIELDS OFF\nDISPLAY OFF\nSET FIELDS ON\nDISPLAY OFF\nCOPY TO part FOR age > 40\nUSE part IN 0\nSELECT part\n"
     "? FCOUNT(), FIELD(2), RECCOUNT()\nUSE\nSELECT people\nCOPY TO ARRAY a\n? ALEN(a, 2), TRIM(a(1, 2))\n"
     "SET FIELDS TO ALL LIKE A*\nLIST OFF RECORD 4\nSET FIELDS TO\nLIST OFF RECORD 4\n? SET('FIELDS')\n"
     "SET FIELDS TO nosuch\nSET FIELDS TO staff.name\nUSE staff IN 2\nSET FIELDS TO staff->age\nLIST OFF RECORD 1\n"
     "SELECT staff\nLIST OFF RECORD 1\nSET FIELDS OFF\n? SET('FIELDS')\n",
     "ON\nAnn        Oslo\nBob        Bergen\nBob         45 Bergen\nBob        Bergen\n"
     "         2 CITY          2\n         2 Oslo\nDan        Tromso    61\nDan         61 Tromso\nON\n"
     "Ann         30 Oslo\n 30\nOFF\n",
     "23: Variable 'NOSUCH' is not found.\n24: Alias 'STAFF' is not found.\n"},
    // SORT TO: a new table of the rows in the order of its keys (/D
    // descending, /C without case), under SAFETY for a file that is there.
    {"sort_to",
     "CREATE TABLE p (name C(5), age N(3), city C(6))\nINSERT INTO p VALUES ('bob', 45, 'Oslo')\nINSERT INTO p VALUES ('Ann', 30, 'Bergen')\nINSERT INTO p VALUES ('cid', 22, 'Oslo')\n"
     "INSERT INTO p VALUES ('Dan', 61, 'Bergen')\nSORT TO sorted ON name\nUSE sorted IN 0\nSELECT sorted\n"
     "LIST OFF\nUSE\nSELECT p\nSORT TO sorted ON name /C\n"
     "SET SAFETY OFF\nSORT TO sorted ON name /C DESCENDING\nUSE sorted IN 0\nSELECT sorted\n"
     "LIST OFF\nUSE\nSELECT p\nSORT TO sorted2 ON city, age /D FIELDS name, age FOR age > 25\n"
     "USE sorted2 IN 0\nSELECT sorted2\nLIST OFF\n? FCOUNT()\n"
     "SELECT p\nSORT TO sorted ON nosuch\n",
     "Ann    30 Bergen\nDan    61 Bergen\nbob    45 Oslo\ncid    22 Oslo\nDan    61 Bergen\ncid    22 Oslo\nbob    45 Oslo\nAnn    30 Bergen\nDan    61\nAnn    30\nbob    45\n         2\n",
     "12: sorted.dbf was not overwritten.\n26: Variable 'NOSUCH' is not found.\n"},
    // TOTAL ON: a row per run of records with one key, its numbers summed.
    {"total_on",
     "CREATE TABLE s (region C(5), qty N(4), price N(6, 2))\nINSERT INTO s VALUES ('East', 3, 1.50)\nINSERT INTO s VALUES ('East', 4, 2.25)\nINSERT INTO s VALUES ('West', 5, 9.99)\n"
     "INSERT INTO s VALUES ('East', 1, 1.00)\nINDEX ON region TAG region\nTOTAL ON region TO tot\nUSE tot IN 0\n"
     "SELECT tot\nLIST OFF\nUSE\nSELECT s\n"
     "SET SAFETY OFF\nTOTAL ON region TO tot FIELDS qty FOR qty > 1\nUSE tot IN 0\nSELECT tot\n"
     "LIST OFF\nUSE\nSELECT s\nREPLACE ALL qty WITH 9000\n"
     "TOTAL ON region TO tot FIELDS qty\n",
     "East      8   4.75\nWest      5   9.99\nEast      7   1.50\nWest      5   9.99\n",
     "21: Numeric overflow. Data was lost.\n"},
    // UPDATE ON key FROM alias REPLACE ...: each record of the other table
    // updates the first record with its key (in this table's order); RANDOM
    // wants this table indexed. UPDATE without ON is SQL.
    {"update_on",
     "CREATE TABLE stock (item C(6), qty N(5), price N(6, 2))\nINSERT INTO stock VALUES ('bolt', 10, 1.00)\n"
     "INSERT INTO stock VALUES ('nut', 20, 0.50)\nINSERT INTO stock VALUES ('screw', 5, 0.25)\n"
     "INSERT INTO stock VALUES ('nut', 7, 0.50)\nINDEX ON item TAG item\n"
     "CREATE TABLE sales (item C(8), qty N(5), price N(6, 2))\nINSERT INTO sales VALUES ('nut', 3, 0.60)\n"
     "INSERT INTO sales VALUES ('bolt', 4, 1.10)\nINSERT INTO sales VALUES ('nut', 2, 0.70)\n"
     "INSERT INTO sales VALUES ('washer', 9, 0.05)\nSELECT stock\n"
     "UPDATE ON item FROM sales REPLACE qty WITH qty - sales.qty, price WITH sales->price RANDOM\nLIST OFF\n"
     "SET ORDER TO\nUPDATE ON item FROM sales REPLACE qty WITH 0 RANDOM\n"
     "UPDATE ON item FROM sales REPLACE qty WITH qty + 100\nLIST OFF\n"
     "UPDATE ON nosuch FROM sales REPLACE qty WITH 1\nUPDATE ON item FROM nope REPLACE qty WITH 1\n"
     "UPDATE stock SET qty = 1 WHERE item = 'screw'\nLOCATE FOR item = 'screw'\n? qty, ALIAS()\n",
     "bolt       6   1.10\nnut       15   0.70\nnut        7   0.50\nscrew      5   0.25\n"
     "bolt     106   1.10\nnut      215   0.70\nscrew      5   0.25\nnut        7   0.50\n    1 STOCK\n",
     "16: Table has no index order set.\n19: Variable 'NOSUCH' is not found.\n20: Alias 'NOPE' is not found.\n"},
    // SEEK, SEEK() and INDEXSEEK() pass over rows SET DELETED or the filter
    // hides: the next row shown is found when its key still matches, else
    // the end of the file (the next row under SET NEAR); KEYMATCH() asks the
    // index alone.
    {"seek_passes_hidden_rows",
     "SET DELETED ON\nSET EXACT OFF\nCREATE TABLE t (id N(3), name C(6))\nINSERT INTO t VALUES (1, 'ann')\n"
     "INSERT INTO t VALUES (2, 'bob')\nINSERT INTO t VALUES (2, 'bea')\nINSERT INTO t VALUES (3, 'cid')\n"
     "GO 2\nDELETE\nINDEX ON id TAG id\nSEEK 2\n? FOUND(), RECNO(), name\nINDEX ON name TAG name\n"
     "SEEK 'b'\n? FOUND(), RECNO()\nSEEK 'bo'\n? FOUND(), EOF()\nSET NEAR ON\nSEEK 'bo'\n"
     "? FOUND(), EOF(), name\nSET NEAR OFF\nINDEX ON name TAG dname DESCENDING\nSEEK 'b'\n"
     "? FOUND(), RECNO()\nSET ORDER TO name\nGO 1\n? SEEK('bo'), INDEXSEEK('bo'), KEYMATCH('bo'), RECNO()\n"
     "SET FILTER TO id <> 3\nSET ORDER TO id\nSEEK 3\n? FOUND(), EOF()\nSEEK 1\n? FOUND(), RECNO()\n"
     "SET FILTER TO\nSET DELETED OFF\nSEEK 2\n? FOUND(), RECNO()\n",
     ".T.          3 bea   \n.T.          3\n.F. .T.\n.F. .F. cid   \n.T.          3\n.F. .F. .T.          5\n"
     ".F. .T.\n.T.          1\n.T.          2\n",
     ""},
    // A key that is a numeric field is not summed; datetime keys group.
    {"total_on_numeric_and_datetime_keys",
     "CREATE TABLE t (code N(3), qty N(4), at T)\nINSERT INTO t VALUES (1, 5, {^2024-03-01 10:00:00})\n"
     "INSERT INTO t VALUES (1, 7, {^2024-03-01 10:00:00})\nINSERT INTO t VALUES (1, 1, {^2024-03-01 11:30:00})\n"
     "TOTAL ON code TO bycode\nUSE bycode IN 0\nSELECT bycode\nSCAN\n  ? code, qty, at\nENDSCAN\nUSE\nSELECT t\n"
     "TOTAL ON at TO byat FIELDS qty\nUSE byat IN 0\nSELECT byat\nSCAN\n  ? code, qty, at\nENDSCAN\n",
     "  1   13 03/01/24 10:00:00 AM\n  1   12 03/01/24 10:00:00 AM\n  1    1 03/01/24 11:30:00 AM\n", ""},
    // COPY TO and APPEND FROM ... DELIMITED: quotes around text, dates as
    // YYYYMMDD, logicals T/F; WITH c, WITH BLANK, WITH TAB, WITH CHARACTER c.
    {"delimited_text",
     "CREATE TABLE d (name C(8), qty N(5, 1), day D, ok L)\nINSERT INTO d VALUES ('Ann, Jr', 1.5, {^2024-03-09}, .T.)\nINSERT INTO d VALUES ('Bob', -2, {}, .F.)\n"
     "COPY TO out DELIMITED\n? FILETOSTR('out.txt')\nCOPY TO out2 DELIMITED WITH _ FOR ok\n"
     "? FILETOSTR('out2.txt')\nCOPY TO out3 DELIMITED WITH BLANK FIELDS name, qty\n? FILETOSTR('out3.txt')\n"
     "COPY TO out4 DELIMITED WITH CHARACTER |\n? FILETOSTR('out4.txt')\nCREATE TABLE d2 (name C(8), qty N(5, 1), day D, ok L)\n"
     "APPEND FROM out DELIMITED\nAPPEND FROM out4 DELIMITED WITH CHARACTER |\nLIST OFF\n",
     "\"Ann, Jr\",1.5,20240309,T\r\n\"Bob\",-2.0,,F\r\n\n_Ann, Jr_,1.5,20240309,T\r\n\nAnn, Jr 1.5\r\nBob -2.0\r\n\n\"Ann, Jr\"|1.5|20240309|T\r\n\"Bob\"|-2.0||F\r\n\nAnn, Jr    1.5 03/09/24 .T.\nBob       -2.0   /  /   .F.\nAnn, Jr    1.5 03/09/24 .T.\nBob       -2.0   /  /   .F.\n",
     ""},
    // APPEND FROM ... DELIMITED FOR: the condition read on each line's row.
    {"append_delimited_for",
     "CREATE TABLE d (name C(8), qty N(5, 1), ok L)\nINSERT INTO d VALUES ('Ann', 1.5, .T.)\n"
     "INSERT INTO d VALUES ('Bob', -2, .F.)\nINSERT INTO d VALUES ('Cy', 7, .T.)\nCOPY TO out DELIMITED\n"
     "CREATE TABLE d2 (name C(8), qty N(5, 1), ok L)\nAPPEND FROM out DELIMITED FOR ok\n"
     "APPEND FROM out DELIMITED FOR qty < 0 .AND. name = 'Bob'\nLIST OFF\nAPPEND FROM out DELIMITED FOR nosuch\n"
     "? RECCOUNT(), ALIAS()\n",
     "Ann        1.5 .T.\nCy         7.0 .T.\nBob       -2.0 .F.\n         3 D2\n",
     "10: Variable 'NOSUCH' is not found.\n"},
    // REPLACE ... ADDITIVE, COPY MEMO [ADDITIVE], APPEND MEMO [OVERWRITE].
    {"memo_files",
     "CREATE TABLE m (id N(2), notes M)\nINSERT INTO m VALUES (1, 'first')\nREPLACE notes WITH ' line' ADDITIVE\nCOPY MEMO notes TO note\n"
     "? FILETOSTR('note.txt')\nCOPY MEMO notes TO note ADDITIVE\n? FILETOSTR('note.txt')\nAPPEND MEMO notes FROM note\n"
     "? notes\nAPPEND MEMO notes FROM note OVERWRITE\n? notes\nCOPY MEMO notes TO note\n"
     "APPEND MEMO id FROM note\n",
     "first line\nfirst linefirst line\nfirst linefirst linefirst line\nfirst linefirst line\n",
     "12: note.txt was not overwritten.\n13: Operator/operand type mismatch.\n"},
    // JOIN WITH alias TO file FOR cond [FIELDS]: a row per pair that holds.
    {"join_with",
     "CREATE TABLE c (id N(2), name C(5))\nINSERT INTO c VALUES (1, 'Acme')\nINSERT INTO c VALUES (2, 'Bolt')\nCREATE TABLE o (cid N(2), amount N(4), name C(5))\n"
     "INSERT INTO o VALUES (2, 10, 'x')\nINSERT INTO o VALUES (1, 20, 'y')\nINSERT INTO o VALUES (2, 30, 'z')\nSELECT c\n"
     "JOIN WITH o TO j FOR id = o.cid\nUSE j IN 0\nSELECT j\nLIST OFF\n"
     "? FCOUNT(), FIELD(3)\nSELECT c\nJOIN WITH o TO j2 FIELDS name, o.amount, o.name FOR id = o.cid .AND. o.amount > 15\nUSE j2 IN 0\n"
     "SELECT j2\nLIST OFF\nJOIN WITH nope TO j3 FOR .T.\n",
     " 1 Acme    1     20\n 2 Bolt    2     10\n 2 Bolt    2     30\n         4 CID\nAcme      20\nBolt      30\n",
     "19: Alias 'NOPE' is not found.\n"},
    // Locks of a shared table: held until UNLOCK, a set per table; SET
    // MULTILOCKS OFF keeps one record lock at a time.
    {"record_and_file_locks",
     "USE people\n? RLOCK(), ISRLOCKED(), ISRLOCKED(2), ISFLOCKED()\nGO 3\n? LOCK(), ISRLOCKED(1), ISRLOCKED(3)\n"
     "UNLOCK RECORD 1\n? ISRLOCKED(1), ISRLOCKED(3)\n? RLOCK('2, 4', 'people'), ISRLOCKED(2), ISRLOCKED(4), RECNO()\n"
     "SET MULTILOCKS OFF\nGO 5\n? RLOCK(), ISRLOCKED(2), ISRLOCKED(3), ISRLOCKED(4), ISRLOCKED(5)\n? RLOCK('1,2')\n"
     "? RLOCK('1'), ISRLOCKED(1), ISRLOCKED(5)\nSET MULTILOCKS ON\n? FLOCK(), ISFLOCKED(), ISRLOCKED(4)\nUNLOCK\n"
     "? ISFLOCKED(), ISRLOCKED(1)\nSELECT 0\nUSE staff\n? RLOCK(), RLOCK('people'), FLOCK(1)\nUNLOCK IN people\n"
     "? ISRLOCKED(1, 'people'), ISFLOCKED('people'), ISRLOCKED()\nSELECT people\n? FLOCK('staff')\nUNLOCK ALL\n"
     "? ISFLOCKED('staff'), ISRLOCKED(1, 'staff')\n? RLOCK('99')\n? ISRLOCKED('x')\nGO BOTTOM\nSKIP\n"
     "? EOF(), RLOCK(), ISRLOCKED()\nUNLOCK RECORD 3 IN nosuch\nCLOSE ALL\nUNLOCK\nUNLOCK ALL\n? RLOCK()\n",
     ".T. .T. .F. .F.\n.T. .T. .T.\n.F. .T.\n.T. .T. .T.          3\n.T. .F. .F. .F. .T.\n"
     ".T. .T. .F.\n.T. .T. .T.\n.F. .F.\n.T. .T. .T.\n.F. .F. .T.\n.T.\n.F. .F.\n.T. .T. .F.\n",
     "11: Function argument value, type, or count is invalid.\n26: Record is out of range.\n"
     "27: Function argument value, type, or count is invalid.\n31: Alias 'NOSUCH' is not found.\n"
     "35: No table is open in the current work area.\n"},
    // The statements' own locks go when they end; those the program holds stay.
    {"automatic_locks_leave_held_ones",
     "USE people\nGO 2\n? RLOCK()\nREPLACE age WITH 46\nDELETE\nRECALL\n? ISRLOCKED(), age\nGO 3\n"
     "REPLACE age WITH 23\nDELETE\n? ISRLOCKED(), ISRLOCKED(2), DELETED()\nREPLACE ALL city WITH UPPER(city)\n"
     "RECALL ALL\n? ISFLOCKED(), ISRLOCKED(2)\n? FLOCK()\nREPLACE ALL age WITH age + 1\nAPPEND BLANK\n"
     "? ISFLOCKED(), RECCOUNT()\nUNLOCK\nAPPEND BLANK\nREPLACE name WITH 'Fay'\n? RECCOUNT(), name, ISRLOCKED()\n"
     "SELECT 0\nUSE staff\nSELECT people\nGO 1\nREPLACE staff.age WITH 1, age WITH 2\n"
     "? ISRLOCKED(), ISRLOCKED(1, 'staff'), staff.age, age\nCOUNT FOR DELETED() TO n\n? n, city\n",
     ".T.\n.T.  46\n.F. .T. .T.\n.F. .T.\n.T.\n.T.          6\n         7 Fay        .F.\n"
     ".F. .F.   1   2\n         0         \n",
     ""},
    {"set_reprocess",
     "? SET('REPROCESS')\nSET REPROCESS TO 3 SECONDS\n? SET('REPROCESS')\nSET REPROCESS TO AUTOMATIC\n"
     "? SET('REPROCESS')\nSET REPROCESS TO -1\n? SET('REPROCESS')\nSET REPROCESS TO\n? SET('REPROCESS')\n"
     "SET REPROCESS TO 40000\nUSE people EXCLUSIVE\n? RLOCK('1,3'), FLOCK(), ISFLOCKED(), ISRLOCKED(3), ISRLOCKED(2)\n"
     "UNLOCK\n? ISFLOCKED()\nUSE people\n? FLOCK()\nUSE people\n? ISFLOCKED()\n",
     "         0\n         3\n        -2\n        -1\n         0\n.T. .T. .T. .T. .T.\n.F.\n.T.\n.F.\n",
     "10: Function argument value, type, or count is invalid.\n"},
};

class Programs : public langtest::ProgramCases {};

TEST_P(Programs, OutputAndErrors) { langtest::expectProgram(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lang, Programs, ::testing::ValuesIn(kCases), langtest::caseName);

}  // namespace

namespace {

// ON ESCAPE: an interruption runs its command and the run goes on; without
// it the run stops.
TEST(LangRecovery, OnEscapeTakesTheInterruption) {
  Session session;
  int polls = 0;
  auto out = session.run("ON ESCAPE ? 'escaped'\nFOR i = 1 TO 2\n  ? i\nNEXT\nON ESCAPE\n? 'end'\n",
                         [&] { return ++polls == 3; });
  EXPECT_EQ(out.output, "escaped\n         1\n         2\nend\n");
  EXPECT_EQ(out.errors, "");
  polls = 0;
  out = session.run("FOR i = 1 TO 2\n  ? i\nNEXT\n? 'end'\n", [&] { return ++polls == 3; });
  EXPECT_EQ(out.output, "         1\n");
}

}  // namespace

namespace {

// ACCEPT, INPUT and WAIT ... TO read what the host gives (standard input
// without a desktop); at the end of the input they get empty text and the
// run goes on. The workbench's windows are refused without a desktop.
struct TypedLines final : tabula::lang::LangHost {
  std::vector<std::string> lines;
  std::string next() {
    if (lines.empty()) return {};
    std::string s = lines.front();
    lines.erase(lines.begin());
    return s;
  }
  std::string input(const std::string&) override { return next(); }
  std::string wait(const std::string&, bool, bool, double) override { return next().substr(0, 1); }
};

TEST(LangInput, AcceptInputWaitAndTheDesktopStatements) {
  Session session;
  TypedLines host;
  host.lines = {"Ann", "20 + 1", "yes"};
  auto out = session.run(
      "ACCEPT 'Name? ' TO n\nINPUT 'Number? ' TO k\n? n, k * 2, TYPE('k')\nWAIT 'Go on?' TO c\n? c\n"
      "ACCEPT TO e\n? LEN(e), TYPE('e')\nINPUT TO f\n? TYPE('f')\nUSE people\nBROWSE FIELDS name\nEDIT\n"
      "APPEND\nMODIFY STRUCTURE\nCREATE newtab\n? 'still running'\n",
      {}, [&](tabula::lang::Runner& r) { r.setHost(&host); });
  EXPECT_EQ(out.output, "Name? \nNumber? \nAnn         42 N\nGo on?\ny\n         0 C\nC\nstill running\n");
  EXPECT_EQ(out.errors,
            "11: BROWSE is available only in the desktop.\n12: EDIT is available only in the desktop.\n"
            "13: APPEND is available only in the desktop.\n14: MODIFY STRUCTURE is available only in the desktop.\n"
            "15: CREATE is available only in the desktop.\n");
}

}  // namespace

namespace {

// A compiled program run again by a new runner over a new variable store
// (made where the old one was) reads its own variables, not the old ones'.
TEST(LangRerun, AProgramRunsAgainOverNewStores) {
  auto program = tabula::lang::compileProgram("x = 0\nFOR i = 1 TO 3\n  x = x + i\nNEXT\n? x, i\n");
  ASSERT_TRUE(program->errors.empty());
  for (int run = 0; run < 3; ++run) {
    tabula::table::WorkAreaSet areas;
    tabula::expr::MemoryVariables variables;
    tabula::lang::Runner runner(areas, variables);
    std::string out;
    runner.setOutput([&](std::string_view s) { out.append(s); });
    (void)runner.run(*program);
    EXPECT_EQ(out, "         6          4\n") << "run " << run;
  }
}

}  // namespace
