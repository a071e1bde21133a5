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
  int width = 0;          // bytes of the value part
  bool nullable = false;  // a null-indicator byte leads the key

  int length() const { return width + (nullable ? 1 : 0); }
  std::uint8_t fill() const { return type == KeyType::Character ? ' ' : 0x00; }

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

}  // namespace tabula::cdx
