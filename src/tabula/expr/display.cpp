/*
 * Turns a value into its display text under the current environment switches, wrapping character
 * values in double quotes.
 */
#include <string>

#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/expr/program.h"

namespace tabula::expr {

std::string displayValue(const Value& value) {
  std::string out;
  detail::slotToText(detail::slotOf(value), Environment::current(), out);
  if (value.type() == ValueType::Character) return "\"" + out + "\"";
  return out;
}

}  // namespace tabula::expr
