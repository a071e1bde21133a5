/*
 * Turns typed values into fixed-length byte strings that compare correctly with memcmp, and turns
 * the 8-byte number form back into a double. encodeKey settles nulls first, then lets encodeValue
 * produce the value part by key kind, and finally puts the indicator byte in front for nullable
 * specs. encodeSeekKey goes through the same path except for inexact character seeks, where it
 * returns an unpadded prefix. Nothing is kept between calls.
 */
#include "tabula/cdx/key.h"

#include <bit>
#include <cstring>

namespace tabula::cdx {

KeySpec KeySpec::of(KeyType type, bool nullable) {
  switch (type) {
    case KeyType::Integer: return {type, 4, nullable};
    case KeyType::Logical: return {type, 1, nullable};
    default: return {type, 8, nullable};
  }
}

// Negative doubles grow in raw bits as they fall in value, so inverting all their bits reverses
// that order. 1.0 (3FF0...) becomes BFF0..., and -1.0 (BFF0...) becomes 400FFF..., which sorts
// below it.
std::string encodeDouble(double value) {
  if (value == 0) value = 0;  // -0 sorts with +0
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (bits & 0x8000000000000000ULL) {
    bits = ~bits;
  } else {
    bits |= 0x8000000000000000ULL;
  }
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

double decodeDouble(std::string_view key) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8 && i < static_cast<int>(key.size()); ++i) {
    bits = (bits << 8) | static_cast<std::uint8_t>(key[i]);
  }
  // A set top bit marks a value that was zero or above, the reverse of the IEEE sign bit.
  if (bits & 0x8000000000000000ULL) {
    bits &= ~0x8000000000000000ULL;
  } else {
    bits = ~bits;
  }
  return std::bit_cast<double>(bits);
}

namespace {

Status typeError(const KeySpec& spec, const Value& value) {
  return Status::error(ErrorCode::Type, std::string("Key value of type ") +
                                            static_cast<char>(value.type()) +
                                            " does not fit the tag's key.");
}

Result<std::string> encodeValue(const Value& value, const KeySpec& spec) {
  switch (spec.type) {
    case KeyType::Character:
    case KeyType::Binary: {
      const bool isText = value.type() == ValueType::Character;
      if (!isText && value.type() != ValueType::Binary) return typeError(spec, value);
      std::string out = isText ? value.text() : value.bytes();
      // The resize both cuts and pads: at width 5, "ABC" gains two blanks and "ABCDEFG" becomes
      // "ABCDE".
      out.resize(spec.width, static_cast<char>(spec.fill()));
      return out;
    }
    case KeyType::Double:
    case KeyType::Currency:
      if (value.type() != ValueType::Numeric) return typeError(spec, value);
      return encodeDouble(value.num());
    case KeyType::Integer: {
      if (value.type() != ValueType::Numeric) return typeError(spec, value);
      double v = value.num();
      // The range is tested before the cast because converting an out-of-range double to an
      // integer is undefined. 3e9 is held at INT32_MAX, and 2.9 is cut to 2.
      std::int32_t i = v >= 2147483647.0    ? INT32_MAX
                       : v <= -2147483648.0 ? INT32_MIN
                                            : static_cast<std::int32_t>(v);
      // Flipping the sign bit puts negatives first in unsigned order: -1 gives 7FFFFFFF, 0 gives
      // 80000000.
      std::uint32_t u = static_cast<std::uint32_t>(i) ^ 0x80000000U;
      std::string out(4, '\0');
      for (int k = 0; k < 4; ++k) out[k] = static_cast<char>(u >> (24 - 8 * k));
      return out;
    }
    case KeyType::Date:
      if (value.type() == ValueType::Date) return encodeDouble(value.dateValue().jdn);
      if (value.type() == ValueType::DateTime) return encodeDouble(value.dateTimeValue().jdn);
      return typeError(spec, value);
    case KeyType::DateTime: {
      if (value.type() == ValueType::Date) return encodeDouble(value.dateValue().jdn);
      if (value.type() != ValueType::DateTime) return typeError(spec, value);
      DateTime t = value.dateTimeValue();
      if (t.isEmpty()) return encodeDouble(0);
      // Noon is 43200000 ms, so it adds exactly 0.5 to the day number.
      return encodeDouble(t.jdn + t.msec / 86400000.0);
    }
    case KeyType::Logical:
      if (value.type() != ValueType::Logical) return typeError(spec, value);
      return std::string(1, value.boolean() ? 'T' : 'F');
  }
  return typeError(spec, value);
}

}  // namespace

Result<std::string> encodeKey(const Value& value, const KeySpec& spec) {
  if (value.isNull()) {
    if (!spec.nullable) {
      // A null in a key without an indicator byte sorts as the blank value.
      return std::string(spec.width, static_cast<char>(spec.fill()));
    }
    // Uses length(), not width, so a null key is as long as the others, indicator included.
    return std::string(spec.length(), '\0');
  }
  Result<std::string> body = encodeValue(value, spec);
  if (!body || !spec.nullable) return body;
  return std::string(1, '\x80') + body.value();
}

Result<std::string> encodeSeekKey(const Value& value, const KeySpec& spec, bool exact) {
  if (exact || spec.type != KeyType::Character || value.type() != ValueType::Character) {
    return encodeKey(value, spec);
  }
  std::string out = value.text();
  // Cut before the indicator goes in, so the prefix never exceeds the tag's key length.
  if (static_cast<int>(out.size()) > spec.width) out.resize(spec.width);
  if (spec.nullable) out.insert(out.begin(), '\x80');
  return out;
}

}  // namespace tabula::cdx
