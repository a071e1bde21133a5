/*
 * Turns a value into the text of a grid cell. The field's type decides first, for general, blob
 * and memo markers; after that the value's own type does. The field is optional, and without it a
 * number's decimals come from the value.
 */
#include "browse/cell_text.h"


#include "tabula/core/environment.h"
#include "tabula/core/format.h"

namespace browse {

std::string shortestNumber(double value) { return tabula::formatShortest(value); }

std::string cellText(const tabula::Value& v, const tabula::table::Field* field) {
  using tabula::ValueType;
  using tabula::table::FieldType;
  if (field && (field->type == FieldType::General || field->type == FieldType::Blob)) {
    // A null counts as empty here, while a null memo below shows the environment's null text.
    bool empty = v.isNull() || (v.type() == ValueType::Binary && v.bytes().empty()) ||
                 (v.type() == ValueType::Character && v.text().empty());
    return empty ? "gen" : "Gen";
  }
  if (field && field->type == FieldType::Memo) {
    if (v.isNull()) return tabula::Environment::current().nullText;
    bool empty = (v.type() == ValueType::Character && v.text().empty()) ||
                 (v.type() == ValueType::Binary && v.bytes().empty());
    return empty ? "memo" : "Memo";
  }
  switch (v.type()) {
    case ValueType::Null: return tabula::Environment::current().nullText;
    case ValueType::Character: return v.text();
    case ValueType::Numeric: {
      const auto& n = v.numeric();
      // A blank number shows as an empty cell, distinct from a stored 0.
      if (n.blank) return {};
      int decimals = n.decimals;
      if (field) decimals = field->decimals;
      const bool isDouble = (field && field->type == FieldType::Double) ||
                            n.kind == tabula::NumericKind::Double;
      if (isDouble && decimals <= 0) return shortestNumber(n.value);
      // Negative decimals fall back to 0 for an integer and 2 otherwise, so 7.5 shows as "7.50".
      if (decimals < 0) decimals = n.kind == tabula::NumericKind::Integer ? 0 : 2;
      if (field && field->type == FieldType::Currency) decimals = 4;
      // The result is padded to 24 characters, so leading blanks are cut off.
      std::string t = tabula::formatNumber(n.value, 24, decimals);
      const auto first = t.find_first_not_of(' ');
      return first == std::string::npos ? t : t.substr(first);
    }
    case ValueType::Date: return tabula::formatDate(v.dateValue());
    case ValueType::DateTime: return tabula::formatDateTime(v.dateTimeValue());
    case ValueType::Logical:
      if (v.isBlank()) return {};
      return v.boolean() ? ".T." : ".F.";
    case ValueType::Binary: return v.bytes();
  }
  return {};
}

}  // namespace browse
