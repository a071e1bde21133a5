#pragma once
// Field descriptors of native tables and cursors.
//
// A Field describes one column as stored: its letter type, width, decimals,
// flags and where it lives inside the record. Record numbers are 1-based;
// 0 means "no record".
// Thread-safety: plain values.

#include <cstdint>
#include <string>
#include <vector>

namespace tabula::table {

using RecordNumber = std::uint32_t;

// Longest field names: a free table's descriptor holds 10 characters;
// cursors, which are never written as they are, keep names up to 128.
constexpr std::size_t kMaxFieldName = 10;
constexpr std::size_t kMaxCursorFieldName = 128;
using FieldIndex = int;
constexpr RecordNumber kNoRecord = 0;

// Field type letters as stored in the descriptor.
enum class FieldType : char {
  Character = 'C',
  Numeric = 'N',
  Float = 'F',
  Date = 'D',
  DateTime = 'T',
  Integer = 'I',
  Double = 'B',
  Currency = 'Y',
  Logical = 'L',
  Memo = 'M',
  General = 'G',
  Blob = 'W',
  Varchar = 'V',
  Varbinary = 'Q',
  NullFlags = '0',
};

// Descriptor flag bits (byte 18).
constexpr std::uint8_t kFieldSystem = 0x01;
constexpr std::uint8_t kFieldNullable = 0x02;
constexpr std::uint8_t kFieldBinary = 0x04;
constexpr std::uint8_t kFieldAutoIncrement = 0x08;

struct Field {
  std::string name;  // as stored (upper case for tables this program writes)
  FieldType type = FieldType::Character;
  int width = 1;
  int decimals = 0;
  std::uint8_t flags = 0;
  std::uint32_t autoNext = 0;  // next auto-increment value
  std::uint8_t autoStep = 0;

  // Filled in by the layout: displacement in the record, and the bits in
  // _NullFlags (-1 = none).
  int offset = 0;
  int nullBit = -1;
  int lengthBit = -1;

  bool nullable() const { return flags & kFieldNullable; }
  bool binary() const { return flags & kFieldBinary; }
  bool system() const { return flags & kFieldSystem; }
  bool autoIncrement() const { return flags & kFieldAutoIncrement; }
  bool isMemo() const {
    return type == FieldType::Memo || type == FieldType::General || type == FieldType::Blob;
  }
};

// Convenience for building field lists: Field{"NAME", C, 10} and the like.
Field makeField(std::string name, FieldType type, int width = 0, int decimals = 0,
                bool nullable = false);

using FieldList = std::vector<Field>;

}  // namespace tabula::table
