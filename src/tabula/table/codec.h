#pragma once
// Low-level encodings of field values inside records: numbers, dates,
// datetimes, logicals. Shared by the table engine and its tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tabula/core/value.h"

namespace tabula::table {

std::int32_t julianDay(int year, int month, int day);
void civilDate(std::int32_t jdn, int& year, int& month, int& day);
// "YYYYMMDD" -> Date; blank -> the empty date; nullopt when not a date.
std::optional<Date> parseDtos(std::string_view text);
std::string formatDtos(Date date);  // 8 blanks for the empty date
// The 8 digits yyyymmdd of a civil date at `out`.
void putDtos(char* out, int year, int month, int day);
// Numeric field text (blanks allowed) -> number; nullopt when not a number.
std::optional<double> parseNumber(std::string_view text);
std::uint32_t getLe32(const char* p);
// The memo block the bytes of a memo field point to (four bytes binary, or
// ASCII digits in older tables); 0 for none or for digits that do not read;
// kMemoBlockBeyond for digits out of the range of block numbers.
inline constexpr std::uint32_t kMemoBlockBeyond = 0xFFFFFFFFu;
std::uint32_t memoBlockOf(std::string_view raw);
std::uint16_t getLe16(const char* p);
void putLe32(char* p, std::uint32_t v);
void putLe16(char* p, std::uint16_t v);

}  // namespace tabula::table
