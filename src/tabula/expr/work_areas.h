#pragma once
// WorkAreas: what the expression language needs from the table engine.
//
// The table engine implements this interface over its open tables (work
// areas, numbered from 1, each under an alias). Expressions resolve field names
// once, when they are compiled, to a FieldRef, and read the current row's value
// through that reference on every evaluation, so that reading must be cheap:
// readField() fills a FieldView that points at text the engine already holds
// (the raw record bytes when they are plain ASCII or the table's code page is
// UTF-8, or a per-field decoding buffer the engine reuses), and never allocates
// in the common case.
//
// The work-area functions of the language (RECNO(), EOF(), TAG(), ...) call the
// query members below. Each takes the area number the expression named (an
// alias argument already resolved through areaOf()), or 0 for the current area.
// Thread-safety: single-threaded, as is the whole program.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tabula/core/result.h"
#include "tabula/core/value.h"

namespace tabula::expr {

struct RecordWindow;  // record_window.h

// A generation number that no set of areas has given before, for sets whose
// generation() must never repeat one of another set (windows found under
// it point into that set's tables).
inline std::uint64_t newAreasGeneration() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// A field resolved at compile time: which area, which field, and its shape.
struct FieldRef {
  int area = 0;          // work area number (1-based)
  int field = 0;         // field index within the table (0-based)
  ValueType type = ValueType::Character;
  NumericKind kind = NumericKind::Float;  // for numeric fields
  int width = 0;         // declared width; for character fields the number of characters
  int decimals = 0;
  bool nullable = false;
};

// One field of the current row, as read through a FieldRef.
// For character (and binary) fields `text` holds the content with its trailing
// blanks as stored, in UTF-8; it stays valid until the area moves to another
// row or the same field is read again.
struct FieldView {
  bool isNull = false;
  std::string_view text;   // C (UTF-8), Q (raw bytes); memo fields too
  double number = 0;       // N
  Date date;               // D
  DateTime dateTime;       // T
  bool logical = false;    // L
  bool blank = false;      // N, L: the field holds only blanks (0 or .F.)
};

class WorkAreas {
 public:
  virtual ~WorkAreas() = default;

  // --- names
  // The area open under `alias` (case-insensitive), or a single letter A-J /
  // a number naming an area; 0 when there is none.
  virtual int areaOf(std::string_view alias) const = 0;
  // The currently selected area; 0 when none is selected.
  virtual int currentArea() const = 0;
  // Changes whenever an area is opened, closed or selected, or an alias
  // changes: names resolved through areaOf() and resolveField() stay good
  // while it holds. 0 from a set whose areas never change.
  std::uint64_t generation() const { return m_generation; }
  // The field `name` (case-insensitive) of area `area` (0 = current), or
  // nullopt when the area is not in use or has no such field.
  virtual std::optional<FieldRef> resolveField(int area, std::string_view name) const = 0;

  // --- data access
  // Fills `out` with the current row's value of `ref`. At end of file the
  // engine reports the blank row's value. A failure (a damaged memo block, a
  // closed area) is returned as a Status and leaves `out` unspecified.
  virtual Status readField(const FieldRef& ref, FieldView& out) = 0;
  // The same read without a Status, for the engine's common case: true when
  // `out` is filled; false when the caller must call readField() (which
  // reads every case and reports failures). Declining is always correct.
  virtual bool readFieldFast(const FieldRef& ref, FieldView& out) {
    (void)ref;
    (void)out;
    return false;
  }

  // The window of area `area`'s table (record_window.h), good while
  // generation() holds; nullptr when its fields must be read through
  // readField() (no table, an area that follows a relation). Declining is
  // always correct.
  virtual const RecordWindow* recordWindow(int area) {
    (void)area;
    return nullptr;
  }

  // --- work-area functions; `area` 0 = current
  virtual std::int64_t recno(int area) const = 0;
  virtual std::int64_t reccount(int area) const = 0;
  virtual bool deleted(int area) const = 0;
  virtual bool eof(int area) const = 0;
  virtual bool bof(int area) const = 0;
  virtual bool found(int area) const = 0;
  virtual std::string alias(int area) const = 0;        // "" when not in use
  virtual std::string dbf(int area) const = 0;          // the table's full path
  virtual std::string field(int index, int area) const = 0;  // 1-based; "" past the end
  virtual int fcount(int area) const = 0;
  virtual int fsize(std::string_view fieldName, int area) const = 0;  // 0 when no such field
  virtual std::string tag(int index, int area) const = 0;   // 1-based; "" past the end
  virtual std::string key(int index, int area) const = 0;   // index 0 = the controlling tag
  virtual std::string order(int area) const = 0;            // the controlling tag, "" if none
  virtual int tagCount(int area) const = 0;
  // SELECT(): with area 0 the current area's number; SELECT(0)/SELECT(1) of
  // the platform ask for the current / the highest unused area.
  virtual int select(int area) const = 0;
  virtual int unusedArea() const = 0;  // the lowest area not in use
  virtual bool used(int area) const = 0;
  virtual std::string filter(int area) const = 0;

 protected:
  // What generation() gives: a set whose areas change takes a new value of
  // newAreasGeneration() at each change (and one of its own at its start).
  std::uint64_t m_generation = 0;
};

}  // namespace tabula::expr
