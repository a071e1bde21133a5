#include <string>

#include "tabula/expr/memory_variables.h"

namespace tabula::expr {

std::string displayValue(const Value& value) {
  switch (value.type()) {
    case ValueType::Null: return ".NULL.";
    case ValueType::Character: return "\"" + value.text() + "\"";
    case ValueType::Logical: return value.boolean() ? ".T." : ".F.";
    case ValueType::Numeric: return std::to_string(value.num());
    default: return "";
  }
}

}  // namespace tabula::expr
