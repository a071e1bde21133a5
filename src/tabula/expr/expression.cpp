#include "tabula/expr/expression.h"

#include "tabula/expr/errors.h"

namespace tabula::expr {

namespace detail {
class Program {
 public:
  std::string text;
};
}  // namespace detail

ValueType CompiledExpression::resultType() const { return ValueType::Null; }
int CompiledExpression::keyWidth() const { return 0; }
int CompiledExpression::decimals() const { return -1; }
const std::string& CompiledExpression::text() const { return m_program->text; }
bool CompiledExpression::isConstant() const { return true; }
Result<Value> CompiledExpression::evaluate(EvalContext&) const { return syntaxError(); }
Result<bool> CompiledExpression::evaluateCondition(EvalContext&) const { return syntaxError(); }
Status CompiledExpression::evaluateText(EvalContext&, std::string&) const { return syntaxError(); }

Result<CompiledExpression> compileExpression(std::string_view text, EvalContext&,
                                             const CompileOptions&, std::size_t* errorOffset) {
  if (errorOffset) *errorOffset = 0;
  return syntaxError();
}

Result<Value> evaluateExpression(std::string_view text, EvalContext& context) {
  auto compiled = compileExpression(text, context);
  if (!compiled) return compiled.status();
  return compiled->evaluate(context);
}

}  // namespace tabula::expr
