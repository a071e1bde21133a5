/*
 * Keeps work areas in plain vectors, so expressions can be evaluated with no table file behind
 * them. A test fills the public members and moves a table's current row itself; the overrides read
 * that state and never change it. Area queries look the table up through table(), where 0 stands
 * for the selected area, and an area with no table gives a neutral answer such as 0, false or an
 * empty string. Reading a field takes two steps: resolveField turns a name into a FieldRef, then
 * readField applies it to whichever row is current by then.
 */
#pragma once
// An in-memory WorkAreas for the expression tests: tables of rows of Values
// under aliases, with a current row per area.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tabula/expr/work_areas.h"

namespace tabula::expr::testing {

struct FakeField {
  std::string name;
  ValueType type;
  int width = 10;
  int decimals = 0;
};

// Each row needs a Value for every field, in field order, because readField indexes the row
// without a bounds check.
struct FakeTable {
  std::string alias;
  std::vector<FakeField> fields;
  std::vector<std::vector<Value>> rows;
  std::size_t current = 0;  // 0-based; == rows.size() at end of file
  // May be shorter than rows: a row with no entry here counts as not deleted.
  std::vector<bool> deletedRows;
  std::vector<std::string> tags;
  // Runs parallel to tags: key(0) finds the position of the active tag and takes the key at that
  // same position.
  std::vector<std::string> keys;
  std::string order;
  std::string filter;
};

class FakeWorkAreas : public WorkAreas {
 public:
  std::vector<FakeTable> tables;  // area n is tables[n - 1]
  int selected = 1;
  // Checked before the area and the row, so it also wins over a closed area or end of file.
  Status failRead;  // returned by readField when not OK

  // Area 2 is tables[1]; with two tables, area 3 gives null. The pointer goes into the vector, so
  // adding a table can invalidate it.
  FakeTable* table(int area) {
    int a = area == 0 ? selected : area;
    if (a < 1 || a > static_cast<int>(tables.size())) return nullptr;
    return &tables[static_cast<std::size_t>(a - 1)];
  }
  const FakeTable* table(int area) const { return const_cast<FakeWorkAreas*>(this)->table(area); }

  static std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }

  // Ignores case, and the first match wins when aliases repeat. The 0 for no match would mean the
  // selected area elsewhere, so test for it before passing it on.
  int areaOf(std::string_view alias) const override {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (upper(tables[i].alias) == upper(alias)) return static_cast<int>(i + 1);
    }
    return 0;
  }
  int currentArea() const override { return selected; }
  std::optional<FieldRef> resolveField(int area, std::string_view name) const override {
    int a = area == 0 ? selected : area;
    const FakeTable* t = table(a);
    if (t == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < t->fields.size(); ++i) {
      if (upper(t->fields[i].name) == upper(name)) {
        FieldRef r;
        // The resolved number, not 0: a later change of selected does not redirect reads through
        // this reference.
        r.area = a;
        r.field = static_cast<int>(i);
        r.type = t->fields[i].type;
        r.width = t->fields[i].width;
        r.decimals = t->fields[i].decimals;
        return r;
      }
    }
    return std::nullopt;
  }
  Status readField(const FieldRef& ref, FieldView& out) override {
    if (!failRead.isOk()) return failRead;
    const FakeTable* t = table(ref.area);
    if (t == nullptr) return Status::error(ErrorCode::NotFound, "closed");
    // Past the last row a field reads as blanks of its width, with the other members at their
    // defaults.
    if (t->current >= t->rows.size()) {
      out = FieldView{};
      m_blank.assign(static_cast<std::size_t>(ref.width), ' ');
      out.text = m_blank;
      return Status::ok();
    }
    const Value& v = t->rows[t->current][static_cast<std::size_t>(ref.field)];
    // Cleared first so nothing stays from an earlier read. The stored Value's own type, not
    // ref.type, then decides which member is set.
    out = FieldView{};
    switch (v.type()) {
      case ValueType::Null: out.isNull = true; break;
      case ValueType::Character: out.text = v.text(); break;
      case ValueType::Binary: out.text = v.bytes(); break;
      case ValueType::Numeric: out.number = v.num(); break;
      case ValueType::Date: out.date = v.dateValue(); break;
      case ValueType::DateTime: out.dateTime = v.dateTimeValue(); break;
      case ValueType::Logical: out.logical = v.boolean(); break;
    }
    return Status::ok();
  }
  // Counts from 1, so at end of file it is one more than reccount: 4 for three rows.
  std::int64_t recno(int area) const override {
    const FakeTable* t = table(area);
    return t ? static_cast<std::int64_t>(t->current + 1) : 0;
  }
  std::int64_t reccount(int area) const override {
    const FakeTable* t = table(area);
    return t ? static_cast<std::int64_t>(t->rows.size()) : 0;
  }
  bool deleted(int area) const override {
    const FakeTable* t = table(area);
    return t && t->current < t->deletedRows.size() && t->deletedRows[t->current];
  }
  bool eof(int area) const override {
    const FakeTable* t = table(area);
    return t && t->current >= t->rows.size();
  }
  bool bof(int) const override { return false; }
  bool found(int) const override { return false; }
  std::string alias(int area) const override {
    const FakeTable* t = table(area);
    return t ? upper(t->alias) : "";
  }
  std::string dbf(int area) const override {
    const FakeTable* t = table(area);
    return t ? "/data/" + t->alias + ".dbf" : "";
  }
  std::string field(int index, int area) const override {
    const FakeTable* t = table(area);
    if (!t || index < 1 || index > static_cast<int>(t->fields.size())) return "";
    return upper(t->fields[static_cast<std::size_t>(index - 1)].name);
  }
  int fcount(int area) const override {
    const FakeTable* t = table(area);
    return t ? static_cast<int>(t->fields.size()) : 0;
  }
  int fsize(std::string_view name, int area) const override {
    auto r = resolveField(area, name);
    return r ? r->width : 0;
  }
  std::string tag(int index, int area) const override {
    const FakeTable* t = table(area);
    if (!t || index < 1 || index > static_cast<int>(t->tags.size())) return "";
    return t->tags[static_cast<std::size_t>(index - 1)];
  }
  // Index 0 asks for the key of the active order, matched to a tag with case respected; from 1 up
  // it is a position in keys.
  std::string key(int index, int area) const override {
    const FakeTable* t = table(area);
    if (!t) return "";
    if (index == 0) {
      for (std::size_t i = 0; i < t->tags.size(); ++i) {
        if (t->tags[i] == t->order) return t->keys[i];
      }
      return "";
    }
    if (index < 1 || index > static_cast<int>(t->keys.size())) return "";
    return t->keys[static_cast<std::size_t>(index - 1)];
  }
  std::string order(int area) const override {
    const FakeTable* t = table(area);
    return t ? t->order : "";
  }
  int tagCount(int area) const override {
    const FakeTable* t = table(area);
    return t ? static_cast<int>(t->tags.size()) : 0;
  }
  int select(int area) const override { return area == 0 ? selected : area; }
  int unusedArea() const override { return static_cast<int>(tables.size()) + 1; }
  bool used(int area) const override { return table(area) != nullptr; }
  std::string filter(int area) const override {
    const FakeTable* t = table(area);
    return t ? t->filter : "";
  }

 private:
  std::string m_blank;
};

}  // namespace tabula::expr::testing
