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
  if (spec.general && spec.type == KeyType::Character) {
    if (value.type() != ValueType::Character) return typeError(spec, value);
    return generalKey(value.text(), spec.width);
  }
  switch (spec.type) {
    case KeyType::Character:
    case KeyType::Binary: {
      const bool isText = value.type() == ValueType::Character;
      if (!isText && value.type() != ValueType::Binary) return typeError(spec, value);
      std::string out = isText ? value.text() : value.bytes();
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
      std::int32_t i = v >= 2147483647.0    ? INT32_MAX
                       : v <= -2147483648.0 ? INT32_MIN
                                            : static_cast<std::int32_t>(v);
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
      return std::string(spec.valueLength(), static_cast<char>(spec.fill()));
    }
    return std::string(spec.length(), '\0');
  }
  Result<std::string> body = encodeValue(value, spec);
  if (!body || !spec.nullable) return body;
  return std::string(1, '\x80') + body.value();
}

Result<std::string> encodeSeekKey(const Value& value, const KeySpec& spec, bool exact) {
  if (spec.general && spec.type == KeyType::Character && value.type() == ValueType::Character) {
    std::string out = generalSeekKey(value.text(), spec.width, exact);
    if (spec.nullable) out.insert(out.begin(), '\x80');
    return out;
  }
  if (exact || spec.type != KeyType::Character || value.type() != ValueType::Character) {
    return encodeKey(value, spec);
  }
  std::string out = value.text();
  if (static_cast<int>(out.size()) > spec.width) out.resize(spec.width);
  if (spec.nullable) out.insert(out.begin(), '\x80');
  return out;
}

namespace {

// The next code point of UTF-8 `text` from `i` (a byte that starts no
// sequence stands for itself).
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i++]);
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t cp = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
  if (b >= 0x80 && b < 0xC0) return b;
  for (; more > 0 && i < text.size(); --more) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) break;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

// The base letters of U+00C0..U+00FF and U+0100..U+017F ('*': no letter).
constexpr std::string_view kLatin1Bases =
    "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTS"
    "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTY";
constexpr std::string_view kLatinExtendedBases =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIIIIIJJKKKLLLLLLLLLLNNNNNNNNNOOOOOOOORRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";

// The weight of a character and the byte naming its accent.
std::pair<std::uint8_t, std::uint8_t> weigh(char32_t cp) {
  if (cp < 0x80) {
    if (cp >= 'a' && cp <= 'z') return {static_cast<std::uint8_t>(cp - 'a' + 'A'), 0};
    return {static_cast<std::uint8_t>(cp), 0};
  }
  if (cp >= 0xC0 && cp <= 0xFF && kLatin1Bases[cp - 0xC0] != '*')
    return {static_cast<std::uint8_t>(kLatin1Bases[cp - 0xC0]), static_cast<std::uint8_t>(1 + (cp & 0x1F))};
  if (cp >= 0x100 && cp <= 0x17F)
    return {static_cast<std::uint8_t>(kLatinExtendedBases[cp - 0x100]),
            static_cast<std::uint8_t>(0x21 + ((cp - 0x100) >> 1))};
  // Cyrillic: the basic letters of both cases, Ё as Е.
  if (cp == 0x401 || cp == 0x451) return {0x85, 1};
  if (cp >= 0x410 && cp <= 0x44F) return {static_cast<std::uint8_t>(0x80 + (cp - 0x410) % 32), 0};
  // Greek: the basic letters of both cases (final sigma as sigma).
  if (cp == 0x3C2) return {0xA0 + (0x3A3 - 0x391), 1};
  if (cp >= 0x391 && cp <= 0x3A9) return {static_cast<std::uint8_t>(0xA0 + (cp - 0x391)), 0};
  if (cp >= 0x3B1 && cp <= 0x3C9) return {static_cast<std::uint8_t>(0xA0 + (cp - 0x3B1)), 0};
  // Other signs of Latin-1 after ASCII; anything else last.
  if (cp < 0x100) return {0x7F, static_cast<std::uint8_t>(cp)};
  return {0xFE, 0};
}

// The weights and accent bytes of `text`'s first `width` characters, the
// blanks that end it dropped when `trimmed`.
void weights(std::string_view text, int width, std::string& primary, std::string* accents, bool trimmed = true) {
  std::size_t i = 0;
  for (int n = 0; n < width && i < text.size(); ++n) {
    auto [weight, accent] = weigh(nextCodePoint(text, i));
    primary.push_back(static_cast<char>(weight));
    if (accents) accents->push_back(static_cast<char>(accent));
  }
  while (trimmed && !primary.empty() && primary.back() == ' ') {
    primary.pop_back();
    if (accents) accents->pop_back();
  }
}

}  // namespace

std::string generalKey(std::string_view text, int width) {
  std::string primary, accents;
  weights(text, width, primary, &accents);
  primary.resize(static_cast<std::size_t>(width), '\0');
  accents.resize(static_cast<std::size_t>(width), '\0');
  return primary + accents;
}

std::string generalSeekKey(std::string_view text, int width, bool exact) {
  std::string primary;
  // A partial seek keeps the blanks it ends with, as in machine order.
  weights(text, width, primary, nullptr, exact);
  if (exact) primary.resize(static_cast<std::size_t>(width), '\0');
  return primary;
}

}  // namespace tabula::cdx
