#include "tabula/expr/expression.h"

#include "tabula/expr/errors.h"
#include "tabula/expr/nodes.h"
#include "tabula/expr/program.h"
#include "tabula/expr/text.h"

namespace tabula::expr {

Result<Value> HostFunctions::callByName(std::string_view upperName, std::vector<Value>& args,
                                        const std::vector<std::string>& refs) {
  (void)args;
  (void)refs;
  return unknownFunction(upperName);
}

namespace detail {

namespace {

// Zero stands for a width that could not be told, including a character shape whose width is still
// -1.
int keyWidthOf(const Shape& s) {
  if (!s.known) return 0;
  switch (s.type) {
    case ValueType::Character: return s.width >= 0 ? s.width : 0;
    case ValueType::Numeric:
    case ValueType::Date:
    case ValueType::DateTime: return 8;
    case ValueType::Logical: return 1;
    default: return 0;
  }
}

// `probe`: evaluate once on the current row where the shape is open. Not for
// the text of EVALUATE(), whose probing could evaluate itself again.
// The field reads of the tree, for bindWindows().
void collectWindowReads(Node& node, std::vector<WindowSlot>& out) {
  WindowSlot slot;
  if (node.windowSlot(slot)) out.push_back(slot);
  for (auto& kid : node.kids)
    if (kid) collectWindowReads(*kid, out);
}

Result<std::shared_ptr<Program>> build(std::string_view text, EvalContext& ctx,
                                       const CompileOptions& options, std::size_t* errorOffset,
                                       bool probe) {
  if (text.size() > kMaxString) {
    if (errorOffset) *errorOffset = 0;
    return stringTooLong();
  }
  auto root = parseProgram(text, ctx, options, errorOffset);
  if (!root) return root.status();
  auto program = std::make_shared<Program>();
  program->text.assign(text);
  program->root = std::move(root.value());
  program->sql = options.sqlComparison;
  program->shape = program->root->shape;
  program->constant = dynamic_cast<ConstNode*>(program->root.get()) != nullptr;
  // Where the type or the text width is not known from the parts (variables,
  // EVALUATE(), ALLTRIM() of a field...), the current row tells, as it does
  // for the platform's index keys.
  Shape& s = program->shape;
  if (probe && (!s.known || (s.type == ValueType::Character && s.width < 0))) {
    Slot sample;
    if (evalOnce(*program->root, ctx, options.sqlComparison, sample, nullptr) &&
        !sample.isNull()) {
      s.known = true;
      s.type = sample.type;
      s.decimals = sample.decimals;
      if (sample.type == ValueType::Character) {
        s.width = static_cast<int>(text::length(sample.str));
        program->keyWidthFromRow = true;
      }
    }
  }
  program->keyWidth = keyWidthOf(s);
  std::vector<Node*> conjunction;
  if (collectConjunction(program->root.get(), conjunction) && conjunction.size() <= 8) {
    program->conjunction = std::move(conjunction);
  }
  collectWindowReads(*program->root, program->windowReads);
  return program;
}

bool run(Program& p, EvalContext& ctx, Slot& out, Status& error) {
  bindWindows(p, ctx.areas);
  Frame f;
  f.ctx = &ctx;
  f.env = &detail::environment();
  f.error = &error;
  f.sql = p.sql;
  return p.root->eval(f, out);
}

}  // namespace

bool evaluateNested(Frame& f, std::string_view text, std::shared_ptr<Program>& keep,
                    std::string& keptText, Slot& out) {
  // Stops text that evaluates itself: the depth grows by one with each nested program.
  if (f.depth >= kMaxEvaluateDepth) return f.fail(tooComplex());
  if (!keep || keptText != text) {
    // Dropped first, so that a failed build leaves no program behind under the old keptText.
    keep.reset();
    auto built = build(text, *f.ctx, CompileOptions{}, nullptr, false);
    if (!built) return f.fail(built.status());
    keep = std::move(built.value());
    keptText.assign(text);
  }
  Frame inner = f;
  inner.depth = f.depth + 1;
  bool ok = keep->root->eval(inner, out);
  // The inner frame is a copy; what it spent is written back, even on failure, to count against
  // the outer budget.
  f.textBudget = inner.textBudget;
  return ok;
}

}  // namespace detail

// m_root reads m_program, not the moved-from parameter, and relies on m_program being declared
// first.
CompiledExpression::CompiledExpression(std::shared_ptr<detail::Program> program)
    : m_program(std::move(program)), m_root(m_program->root.get()) {}

ValueType CompiledExpression::resultType() const {
  return m_program->shape.known ? m_program->shape.type : ValueType::Null;
}
int CompiledExpression::keyWidth() const { return m_program->keyWidth; }
bool CompiledExpression::keyWidthFromRow() const { return m_program->keyWidthFromRow; }
int CompiledExpression::decimals() const { return m_program->shape.decimals; }
const std::string& CompiledExpression::text() const { return m_program->text; }
bool CompiledExpression::isConstant() const { return m_program->constant; }

std::optional<std::vector<FieldRef>> CompiledExpression::fieldsRead() const {
  std::vector<FieldRef> fields;
  if (!m_program->root || !m_program->root->readsOnlyFields(fields)) return std::nullopt;
  return fields;
}

Result<Value> CompiledExpression::evaluate(EvalContext& context) const {
  detail::Slot s;
  Status error;
  if (!detail::run(*m_program, context, s, error)) return error;
  return detail::valueOf(s);
}

Status CompiledExpression::evaluateText(EvalContext& context, std::string& out) const {
  detail::Slot s;
  Status error;
  if (!detail::run(*m_program, context, s, error)) return error;
  if (s.type != ValueType::Character && s.type != ValueType::Binary) return typeMismatch();
  out.assign(s.str.data(), s.str.size());
  return Status::ok();
}

Result<CompiledExpression> compileExpression(std::string_view text, EvalContext& context,
                                             const CompileOptions& options,
                                             std::size_t* errorOffset) {
  auto program = detail::build(text, context, options, errorOffset, true);
  if (!program) return program.status();
  return CompiledExpression(std::move(program.value()));
}

// An expression whose type is open is evaluated twice here, first by the compile-time probe.
Result<Value> evaluateExpression(std::string_view text, EvalContext& context) {
  auto compiled = compileExpression(text, context);
  if (!compiled) return compiled.status();
  return compiled->evaluate(context);
}

}  // namespace tabula::expr
