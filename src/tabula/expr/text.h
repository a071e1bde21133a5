#pragma once
// UTF-8 helpers of the expression language: characters, case, blanks.
//
// Text is UTF-8 throughout. Functions that count or cut (LEN, SUBSTR, AT, ...)
// count characters (code points); a byte that is not part of a well-formed
// sequence counts as one character of its own, so damaged text is never
// rejected and never read past its end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabula::expr::text {

// Decodes the character at `pos` and returns its code point; `pos` moves past it.
// REQUIRES: pos < s.size()
char32_t next(std::string_view s, std::size_t& pos);
void append(std::string& out, char32_t cp);

std::size_t length(std::string_view s);                    // characters
// The byte offset of character `index` (0-based); s.size() when past the end.
std::size_t offsetOf(std::string_view s, std::size_t index);
// The characters [start, start + count) (0-based), clipped to the text.
std::string_view substr(std::string_view s, std::size_t start, std::size_t count);

char32_t toUpper(char32_t cp);
char32_t toLower(char32_t cp);
bool isLetter(char32_t cp);
bool isUpper(char32_t cp);
bool isLower(char32_t cp);
void upper(std::string_view s, std::string& out);
void lower(std::string_view s, std::string& out);
// Upper case for comparing without regard to case: keeps every character's
// byte length, so offsets found in the folded text hold in the original.
void fold(std::string_view s, std::string& out);

std::string_view trimRight(std::string_view s);  // blanks only
std::string_view trimLeft(std::string_view s);

// The first byte offset >= from where `needle` starts, or npos. Linear time
// whatever the input.
std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0);
// Case-insensitive find; folds both sides into the given buffers.
std::size_t findFolded(std::string_view hay, std::string_view needle, std::string& hayBuf,
                       std::string& needleBuf);

// The number written in `s`: an optional sign, decimal digits with '.' as the
// point and an optional exponent ("-1.5E3"). Read the same under every C
// locale (a Qt program runs under the user's, whose point may be a comma).
// Too large for a double gives an infinity of its sign; too small gives 0.
// REQUIRES: s is such a number.
double parseNumber(std::string_view s);
// `v` rounded half away from zero at `digits` decimal places (tens, hundreds
// ... when negative), as its decimal digits read: ROUND(1.005, 2) is 1.01.
double roundDecimal(double v, int digits);

// Currency holds four decimals within these bounds.
inline constexpr double kCurrencyLimit = 922337203685477.5807;

}  // namespace tabula::expr::text
