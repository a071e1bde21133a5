#pragma once
// The small routines every dialog shares: proper case, the validators of
// numbers, file names and directories, the login name and elapsed seconds.
//
// All texts are UTF-8. Pure functions apart from getloguser(), which asks the
// operating system. Single-threaded like the rest of the shell.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// Proper case: a letter after a non-letter (or at the start) upper case, every
// other letter lower case, then the short connecting words " Da ", " Do ",
// " De ", " Das ", " Dos ", " A ", " O ", " As ", " Os ", " E ", " É ", " Em ",
// " Na ", " No " inside the text lowered. "maria da silva" -> "Maria da Silva".
std::string xproper(std::string_view text);

// `text` without its leading and trailing blanks.
std::string alltrim(std::string_view text);
// `text` with the letters A to Z lowered; every other byte (UTF-8 too) kept.
std::string lowerAscii(std::string_view text);

// xproper for an expression (a filter, a key, a condition): the text outside
// its quoted constants ('...' and "...") is proper-cased, the constants are
// kept as typed, so that applying the shown text again selects the same rows.
std::string xproperExpression(std::string_view text);

// A count grouped in thousands with the separator of the environment
// ("1,234,567"), as a mask such as "999,999" shows it, but never cut: a
// count wider than the mask is grouped in full. No leading blanks.
std::string groupedCount(std::uint64_t count);

// xproper for a path, but only where the file system ignores case; elsewhere
// the path keeps its own case, so that it still names the same file.
std::string properPath(std::string_view path);

// True when the trimmed text holds only "+", "-" and digits (signs anywhere,
// repeated). False for an empty or blank text.
bool validnumber(std::string_view text);

// True when the trimmed path's file-name part is a valid file name by the
// Windows rules, on every system (so that scripts stay portable): no character
// below 32 and none of <>:"/\|?*, not a reserved device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, with or without extension), no trailing dot or
// blank, at most 255 characters, not empty. The directory part is not examined.
bool validfilename(std::string_view path);

// True for a non-blank path (the directory's own characters are not examined:
// the test is that of validfilename for the path joined with "Dummy.Txt").
bool validdirectory(std::string_view path);

// The login name of the user, in upper case, padded with blanks to 25 characters.
std::string getloguser();

// Seconds from `start` to `end`, both clock times "hh:mm:ss" (each field read
// from its two characters). Negative when `end` lies past midnight.
int secondselapsed(std::string_view start, std::string_view end);

}  // namespace shell
