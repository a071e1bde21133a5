#pragma once
// Numbers whose decimal text the one rounding rule must get right, with the
// text decimal arithmetic gives: the expression's exact decimal value rounded
// half away from zero to the decimals wanted. Shared by the tests of every
// place a number becomes text (the rule itself, field writes, STR(),
// TRANSFORM(), ROUND(), exports, grid edits).

namespace decimalcases {

struct Case {
  const char* expression;  // as the command language writes it
  double value;            // the same expression computed in doubles
  int decimals;
  const char* text;
};

inline const Case kCases[] = {
    {"135.95 * 1.1", 135.95 * 1.1, 2, "149.55"},  // held as 149.544999999999987...
    {"-135.95 * 1.1", -135.95 * 1.1, 2, "-149.55"},
    {"1.005", 1.005, 2, "1.01"},  // held as 1.00499999999999989...
    {"1.015", 1.015, 2, "1.02"},
    {"1.255", 1.255, 2, "1.26"},
    {"2.675", 2.675, 2, "2.68"},
    {"-2.675", -2.675, 2, "-2.68"},
    {"0.145 * 3", 0.145 * 3, 2, "0.44"},
    {"39.95 * 0.15", 39.95 * 0.15, 2, "5.99"},
    {"0.1 + 0.2", 0.1 + 0.2, 2, "0.30"},
    {"1.45 * 3", 1.45 * 3, 1, "4.4"},
    {"1.0049999999", 1.0049999999, 2, "1.00"},  // below the half: stays down
    {"0.125", 0.125, 2, "0.13"},                // exact halves go away from zero
    {"-0.125", -0.125, 2, "-0.13"},
    {"-0.005", -0.005, 2, "-0.01"},
    {"-0.004", -0.004, 2, "0.00"},  // no minus before a zero
    {"0.000005", 0.000005, 5, "0.00001"},
    {"1234567.8945", 1234567.8945, 3, "1234567.895"},
    {"123456789.125", 123456789.125, 2, "123456789.13"},
    {"98765432109.875", 98765432109.875, 2, "98765432109.88"},
    {"99999999999.995", 99999999999.995, 2, "100000000000.00"},
    {"5.015 * 100", 5.015 * 100, 0, "502"},  // held as 501.49999999999994
    {"4.35 * 100", 4.35 * 100, 0, "435"},
    {"2.5", 2.5, 0, "3"},
    {"-2.5", -2.5, 0, "-3"},
    {"0.5", 0.5, 0, "1"},
    {"-1234567890.5", -1234567890.5, 0, "-1234567891"},
    {"1000000000000001", 1000000000000001.0, 0, "1000000000000001"},  // every integer digit kept
};

}  // namespace decimalcases
