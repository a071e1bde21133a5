#pragma once
// Keys of compound index tags: how a value becomes the bytes a tag stores.
//
// Every key is a fixed-length byte string whose unsigned byte order
// (memcmp) is the order of the values it stands for:
//   character   the table's code-page bytes, blank padded to the width
//   binary      the bytes, padded with 0x00 to the width
//   numeric, float, double, currency, date (as its Julian day), datetime
//               (Julian day plus the fraction of the day): an IEEE-754
//               double, big-endian, with the top bit flipped for values >= 0
//               and all bits inverted for negative ones
//   integer     4 bytes, big-endian of the value XOR 0x80000000
//   logical     "T" or "F"
// A key on a nullable field is one byte longer: 0x80 and the key for a
// value, all zero bytes for .NULL., so that nulls sort first.
//
// The fill byte (what trailing-count compression counts) is the blank for
// character keys and 0x00 for every other kind.
//
// Character keys of the GENERAL collation (a tag built under SET COLLATE TO
// "GENERAL", the name kept in its header) order text ignoring case and
// accents: each character becomes a weight byte (a letter its base letter,
// upper case; other ASCII itself; Cyrillic and Greek letters their own
// case-free weights), the blanks that end the text are dropped and the
// weights zero padded to the width; then, as a tie-break among texts that
// differ only by their accents, one byte per character naming its accent
// (0 for none). The key is twice the width, its fill 0x00.
// Thread-safety: pure functions.

#include <cstdint>
#include <string>
#include <string_view>

#include "tabula/core/result.h"
#include "tabula/core/value.h"

namespace tabula::cdx {

enum class KeyType : std::uint8_t {
  Character,
  Binary,
  Double,  // N, F, B and numeric expressions
  Currency,
  Integer,
  Date,
  DateTime,
  Logical,
};

struct KeySpec {
  KeyType type = KeyType::Character;
  int width = 0;          // bytes of the value part (characters for GENERAL)
  bool nullable = false;  // a null-indicator byte leads the key
  bool general = false;   // character keys of the GENERAL collation

  int valueLength() const { return general ? 2 * width : width; }
  int length() const { return valueLength() + (nullable ? 1 : 0); }
  std::uint8_t fill() const { return type == KeyType::Character && !general ? ' ' : 0x00; }

  static KeySpec character(int width, bool nullable = false) {
    return {KeyType::Character, width, nullable};
  }
  static KeySpec of(KeyType type, bool nullable = false);  // fixed-width kinds
};

// The sortable 8 bytes of a double.
std::string encodeDouble(double value);
double decodeDouble(std::string_view key);

// The key of `value` under `spec`. Character values are taken as bytes
// already in the table's code page, cut or blank padded to the width.
// Type when the value's type does not fit the key kind.
Result<std::string> encodeKey(const Value& value, const KeySpec& spec);

// The bytes to seek for `value`. With `exact` (or for any non-character
// key) the full key; otherwise a character value is not padded, so that a
// seek matches every key that begins with it.
Result<std::string> encodeSeekKey(const Value& value, const KeySpec& spec, bool exact);

// The name a tag of the GENERAL collation keeps in its header.
inline constexpr const char* kGeneralCollation = "GENERAL";
// The GENERAL key (without a null indicator) of UTF-8 `text`: 2 * `width` bytes.
std::string generalKey(std::string_view text, int width);
// What a seek of `text` compares in a GENERAL tag: the weights only (so
// that accents do not decide), padded to the width when `exact`.
std::string generalSeekKey(std::string_view text, int width, bool exact);

}  // namespace tabula::cdx
