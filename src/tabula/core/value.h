#pragma once
// Value: one typed datum of the platform language and of table fields.
//
// Types follow the platform's one-letter names (what TYPE() reports):
//   C character   text, UTF-8 inside; converted at a table's code page on the
//                 way to and from files
//   N numeric     a double, with a subtype (integer, float, double, currency)
//                 and a display width/decimals
//   D date        a Julian day number; 0 is the empty date
//   T datetime    Julian day number plus milliseconds since midnight
//   L logical
//   Q binary      raw bytes (varbinary, blob, general)
//   X null        .NULL., remembering the type it stands for
//
// A numeric or logical field may hold only blanks (a logical also "?"):
// Value::blank() stands for that. It counts as 0 or .F. everywhere, and a
// table writes it back as blanks, so that it stays blank through copies and
// structure changes. A blank date is the empty date.
//
// Values are plain, copyable and immutable once built.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tabula {

enum class ValueType : char {
  Character = 'C',
  Numeric = 'N',
  Date = 'D',
  DateTime = 'T',
  Logical = 'L',
  Binary = 'Q',
  Null = 'X',
};

enum class NumericKind : std::uint8_t { Float, Integer, Double, Currency };

struct Date {
  std::int32_t jdn = 0;  // Julian day number; 0 = empty date
  bool isEmpty() const { return jdn == 0; }
  friend bool operator==(Date, Date) = default;
  friend auto operator<=>(Date, Date) = default;
};

struct DateTime {
  std::int32_t jdn = 0;  // 0 = empty datetime
  std::int32_t msec = 0;  // milliseconds since midnight
  bool isEmpty() const { return jdn == 0; }
  friend bool operator==(DateTime, DateTime) = default;
  friend auto operator<=>(DateTime, DateTime) = default;
};

struct Numeric {
  double value = 0;
  NumericKind kind = NumericKind::Float;
  std::int16_t width = -1;     // display width; -1 = derive from the value
  std::int16_t decimals = -1;  // display decimals; -1 = derive from settings
  bool blank = false;          // a field of only blanks (the value is 0)
};

struct Binary {
  std::string bytes;
  friend bool operator==(const Binary&, const Binary&) = default;
};

class Value {
 public:
  Value() : m_data(NullOf{ValueType::Logical}) {}  // .NULL.

  static Value character(std::string text) { return Value(std::move(text)); }
  static Value number(double v, NumericKind kind = NumericKind::Float, int width = -1,
                      int decimals = -1) {
    return Value(Numeric{v, kind, static_cast<std::int16_t>(width),
                         static_cast<std::int16_t>(decimals)});
  }
  static Value integer(std::int64_t v) {
    return number(static_cast<double>(v), NumericKind::Integer);
  }
  static Value currency(double v) { return number(v, NumericKind::Currency, -1, 4); }
  static Value date(Date d) { return Value(d); }
  static Value dateTime(DateTime t) { return Value(t); }
  static Value logical(bool b) { return Value(b); }
  static Value binary(std::string bytes) { return Value(Binary{std::move(bytes)}); }
  static Value null(ValueType of = ValueType::Logical) { return Value(NullOf{of}); }
  // The blank of a field type: a number of value 0 or .F. that is blank,
  // the empty date or datetime, an empty text or binary.
  static Value blank(ValueType of, NumericKind kind = NumericKind::Float, int width = -1,
                     int decimals = -1) {
    switch (of) {
      case ValueType::Numeric: {
        Numeric n{0, kind, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals)};
        n.blank = true;
        return Value(n);
      }
      case ValueType::Logical: return Value(Logical{false, true});
      case ValueType::Date: return Value(Date{});
      case ValueType::DateTime: return Value(DateTime{});
      case ValueType::Binary: return Value(Binary{});
      default: return Value(std::string());
    }
  }

  ValueType type() const {
    switch (m_data.index()) {
      case 0: return ValueType::Null;
      case 1: return ValueType::Character;
      case 2: return ValueType::Numeric;
      case 3: return ValueType::Date;
      case 4: return ValueType::DateTime;
      case 5: return ValueType::Logical;
      default: return ValueType::Binary;
    }
  }
  bool isNull() const { return m_data.index() == 0; }
  // For a null: the type it stands for; otherwise type().
  ValueType nullType() const {
    return isNull() ? std::get<NullOf>(m_data).type : type();
  }

  // REQUIRES: the matching type().
  const std::string& text() const { return std::get<std::string>(m_data); }
  const Numeric& numeric() const { return std::get<Numeric>(m_data); }
  // The number held, to be changed in place; nullptr when it holds another type.
  Numeric* numericIfAny() { return std::get_if<Numeric>(&m_data); }
  double num() const { return std::get<Numeric>(m_data).value; }
  Date dateValue() const { return std::get<Date>(m_data); }
  DateTime dateTimeValue() const { return std::get<DateTime>(m_data); }
  bool boolean() const { return std::get<Logical>(m_data).value; }
  // A blank number or logical (see blank()), or the empty date or datetime.
  bool isBlank() const {
    switch (m_data.index()) {
      case 2: return std::get<Numeric>(m_data).blank;
      case 3: return std::get<Date>(m_data).isEmpty();
      case 4: return std::get<DateTime>(m_data).isEmpty();
      case 5: return std::get<Logical>(m_data).blank;
      default: return false;
    }
  }
  const std::string& bytes() const { return std::get<Binary>(m_data).bytes; }

 private:
  struct NullOf {
    ValueType type;
  };
  struct Logical {
    bool value = false;
    bool blank = false;
  };
  using Data = std::variant<NullOf, std::string, Numeric, Date, DateTime, Logical, Binary>;
  explicit Value(std::string s) : m_data(std::move(s)) {}
  explicit Value(Numeric n) : m_data(n) {}
  explicit Value(Date d) : m_data(d) {}
  explicit Value(DateTime t) : m_data(t) {}
  explicit Value(bool b) : m_data(Logical{b, false}) {}
  explicit Value(Logical l) : m_data(l) {}
  explicit Value(Binary b) : m_data(std::move(b)) {}
  explicit Value(NullOf n) : m_data(n) {}
  Data m_data;
};

}  // namespace tabula
