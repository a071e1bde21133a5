#pragma once
// The node kinds of compiled expressions shared by the compiler and the
// functions: constants, fields, variables, array elements, operators.

#include <string>

#include "tabula/expr/program.h"
#include "tabula/expr/text.h"
#include "tabula/expr/work_areas.h"

namespace tabula::expr::detail {

class ConstNode : public Node {
 public:
  explicit ConstNode(const Slot& s) { set(s); }
  void set(const Slot& s) {
    m_value = s;
    if (s.type == ValueType::Character || s.type == ValueType::Binary) {
      m_text.assign(s.str.data(), s.str.size());
      m_value.str = m_text;
    }
    shape.known = s.type != ValueType::Null;
    shape.type = s.type;
    shape.width = s.type == ValueType::Character ? static_cast<int>(text::length(m_text)) : -1;
    shape.decimals = s.decimals;
  }
  bool eval(Frame&, Slot& out) override {
    out = m_value;
    return true;
  }
  const Slot& value() const { return m_value; }
  bool readsOnlyFields(std::vector<FieldRef>&) const override { return true; }

 private:
  Slot m_value;
  std::string m_text;
};

class FieldNode : public Node {
 public:
  explicit FieldNode(const FieldRef& ref) : m_ref(ref) {
    shape.known = true;
    shape.type = ref.type;
    shape.width = ref.type == ValueType::Character ? ref.width : -1;
    shape.decimals = ref.type == ValueType::Numeric ? ref.decimals : -1;
  }
  bool eval(Frame& f, Slot& out) override;
  bool varies() const override { return true; }
  const FieldRef& ref() const { return m_ref; }
  bool readsOnlyFields(std::vector<FieldRef>& fields) const override {
    fields.push_back(m_ref);
    return true;
  }
  bool windowSlot(WindowSlot& out) override {
    out = {&m_ref, &m_window};
    return true;
  }

 private:
  FieldRef m_ref;
  const RecordWindow* m_window = nullptr;
};

// Reads one field into a slot; shared by the field node and the fast
// field-against-constant comparison. Through `window` when it has the row
// in place (see record_window.h).
bool readField(Frame& f, const FieldRef& ref, FieldView& view, Slot& out);
bool readField(Frame& f, const FieldRef& ref, const RecordWindow* window, FieldView& view, Slot& out);

}  // namespace tabula::expr::detail
