#include "browse/cell_text.h"

#include <cmath>
#include <cstdio>

#include "tabula/core/environment.h"
#include "tabula/core/format.h"

namespace browse {

std::string shortestNumber(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : value > 0 ? "Inf" : "-Inf";
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (precision >= 15 || std::strtod(buf, nullptr) == value) break;
  }
  // %g may give an exponent; write it out as plain digits instead.
  double parsed = std::strtod(buf, nullptr);
  std::string s = buf;
  if (s.find('e') != std::string::npos || s.find('E') != std::string::npos) {
    int decimals = 0;
    double a = std::fabs(parsed);
    if (a > 0 && a < 1) decimals = std::min(15, static_cast<int>(-std::floor(std::log10(a))) + 14);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, parsed);
    s = buf;
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
  }
  const char point = tabula::Environment::current().point;
  if (point != '.')
    for (char& c : s)
      if (c == '.') c = point;
  return s;
}

std::string cellText(const tabula::Value& v, const tabula::table::Field* field) {
  using tabula::ValueType;
  using tabula::table::FieldType;
  if (field && (field->type == FieldType::General || field->type == FieldType::Blob)) {
    bool empty = v.isNull() || (v.type() == ValueType::Binary && v.bytes().empty()) ||
                 (v.type() == ValueType::Character && v.text().empty());
    return empty ? "gen" : "Gen";
  }
  if (field && field->type == FieldType::Memo) {
    if (v.isNull()) return ".NULL.";
    bool empty = (v.type() == ValueType::Character && v.text().empty()) ||
                 (v.type() == ValueType::Binary && v.bytes().empty());
    return empty ? "memo" : "Memo";
  }
  switch (v.type()) {
    case ValueType::Null: return ".NULL.";
    case ValueType::Character: return v.text();
    case ValueType::Numeric: {
      const auto& n = v.numeric();
      if (n.blank) return {};
      int decimals = n.decimals;
      if (field) decimals = field->decimals;
      const bool isDouble = (field && field->type == FieldType::Double) ||
                            n.kind == tabula::NumericKind::Double;
      if (isDouble && decimals <= 0) return shortestNumber(n.value);
      if (decimals < 0) decimals = n.kind == tabula::NumericKind::Integer ? 0 : 2;
      if (field && field->type == FieldType::Currency) decimals = 4;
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
