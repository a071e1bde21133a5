// Navigation over the order, the filter and the deleted setting; the
// visible-row cache; scoped operations; the single-table expression view.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tabula/core/environment.h"
#include "tabula/table/self_areas.h"
#include "tabula/table/table.h"

namespace tabula::table {

// Takes the deleted setting from the environment at the time of the call. The walks in skip and
// buildVisible read it once and pass it to isVisibleWith instead, so that one walk tests all its
// rows against the same setting.
Result<bool> Table::isVisible(RecordNumber rec) {
  return isVisibleWith(rec, Environment::current().deleted);
}

Result<bool> Table::isVisibleWith(RecordNumber rec, bool hideDeleted) {
  if (!hideDeleted && !m_filter) return true;
  const char* p = nullptr;
  if (rec >= 1 && rec <= m_count && nothingGathered()) p = rowInPlace(rec);
  std::string_view bytes;
  if (p) {
    bytes = std::string_view(p, m_recordLength);
  } else {
    auto r = record(rec);
    if (!r) return r.status();
    bytes = *r;
  }
  if (hideDeleted && bytes[0] == '*') return false;
  if (!m_filter) return true;
  RecordNumber savedRec = m_recno;
  bool savedEof = m_eof;
  m_recno = rec;
  m_eof = false;
  // The filter reads its fields straight from the record in the window.
  std::string_view savedEval = m_window.record;
  m_window.record = bytes;
  auto ok = m_filter->evaluateCondition(m_filterContext);
  m_window.record = savedEval;
  m_recno = savedRec;
  m_eof = savedEof;
  if (!ok) return ok.status();
  return *ok;
}

Status Table::stepVisiblePhysical(RecordNumber& rec, bool forward, bool hideDeleted) {
  auto step = [&](RecordNumber r) -> RecordNumber {
    return forward ? (r < m_count ? r + 1 : kNoRecord) : (r > 1 ? r - 1 : kNoRecord);
  };
  if (!m_filter || !nothingGathered()) {
    for (rec = step(rec); rec; rec = step(rec)) {
      auto v = isVisibleWith(rec, hideDeleted);
      if (!v) return v.status();
      if (*v) break;
    }
    return Status::ok();
  }
  const RecordNumber savedRec = m_recno;
  const bool savedEof = m_eof;
  const std::string_view savedEval = m_window.record;
  m_eof = false;
  Status result;
  for (rec = step(rec); rec; rec = step(rec)) {
    const char* p = rowInPlace(rec);
    if (!p) {
      // Not in place (a read failure shows here): the general test.
      m_recno = savedRec;
      m_eof = savedEof;
      m_window.record = savedEval;
      auto v = isVisibleWith(rec, hideDeleted);
      m_eof = false;
      if (!v) {
        result = v.status();
        break;
      }
      if (*v) break;
      continue;
    }
    if (hideDeleted && *p == '*') continue;
    m_recno = rec;
    m_window.record = std::string_view(p, static_cast<std::size_t>(m_recordLength));
    const int holds = m_filter->testCondition(m_filterContext, result);
    if (holds != 0) break;  // found, or failed with `result` set
  }
  m_recno = savedRec;
  m_eof = savedEof;
  m_window.record = savedEval;
  return result;
}

// Gives the end from which a walk in the given direction starts, with no regard to visibility. In
// physical order an empty table gives kNoRecord; with an order set the index decides.
Result<RecordNumber> Table::firstRaw(bool forward) {
  if (m_order) return forward ? m_order->first() : m_order->last();
  if (m_count == 0) return kNoRecord;
  return forward ? RecordNumber{1} : m_count;
}

// One step without a visibility test. The index is asked by record number, so the walk keeps no
// state of its own in the order and can resume from any record it was given.
Result<RecordNumber> Table::stepRaw(RecordNumber from, bool forward) {
  if (m_order) return forward ? m_order->next(from) : m_order->prev(from);
  if (forward) return from < m_count ? from + 1 : kNoRecord;
  return from > 1 ? from - 1 : kNoRecord;
}

// A descending order is the same sequence read backwards: its top is the last entry, found by
// walking towards the first. goBottom is the mirror image.
Status Table::goTop() { return goEnd(!m_descending); }

Status Table::goBottom() { return goEnd(m_descending); }

// The first visible row met walking from the end that `forward` starts at;
// none leaves the table at eof and bof both.
Status Table::goEnd(bool forward) {
  // In shared use another process may have appended rows, so the count is read again first. A
  // failed refresh is ignored and the walk uses the count already known.
  if (!m_cursor && !m_exclusive && m_storage) (void)refresh();
  m_bof = false;
  auto r = firstRaw(forward);
  if (!r) return r.status();
  RecordNumber rec = *r;
  while (rec) {
    auto v = isVisible(rec);
    if (!v) return v.status();
    if (*v) break;
    auto n = stepRaw(rec, forward);
    if (!n) return n.status();
    rec = *n;
  }
  if (!rec) {
    // The record number one past the count goes with end of file here, in skip, in seek and in
    // forEach alike.
    m_eof = m_bof = true;
    m_recno = m_count + 1;
  } else {
    m_eof = false;
    m_recno = rec;
  }
  return Status::ok();
}

// Visibility is not tested, so a deleted or filtered row can be reached by its number. A number
// out of range leaves the position and the flags as they were.
Status Table::goTo(RecordNumber rec) {
  if (rec < 1 || rec > m_count)
    return Status::error(ErrorCode::InvalidArgument, fmt::format("Record {} is out of range.", rec));
  m_recno = rec;
  m_eof = m_bof = false;
  return Status::ok();
}

Status Table::skip(std::int64_t n) {
  bool forward = n >= 0;
  std::int64_t steps = forward ? n : -n;
  if (n == 0) return Status::ok();
  if (m_eof && forward) return Status::ok();
  if (n == 1 && !m_order && !m_filter && !m_descending) return skipPhysical();
  RecordNumber rec = m_recno;
  if (m_eof) {
    // Backwards from end of file: the last visible row is one step.
    if (auto s = goBottom(); !s) return s;
    if (m_eof) {
      m_bof = true;
      return Status::ok();
    }
    --steps;
    rec = m_recno;
  }
  bool dir = forward != m_descending;
  bool hide = Environment::current().deleted;
  m_bof = false;
  while (steps-- > 0) {
    RecordNumber next = rec;
    if (!m_order) {
      if (auto s = stepVisiblePhysical(next, dir, hide); !s) return s;
    } else {
      for (;;) {
        auto r = stepRaw(next, dir);
        if (!r) return r.status();
        next = *r;
        if (!next) break;
        auto v = isVisibleWith(next, hide);
        if (!v) return v.status();
        if (*v) break;
      }
    }
    if (!next) {
      if (forward) {
        m_eof = true;
        m_recno = m_count + 1;
      } else {
        m_bof = true;
        m_recno = rec;
      }
      return Status::ok();
    }
    rec = next;
  }
  m_recno = rec;
  m_eof = false;
  return Status::ok();
}

// One row on in physical order without a filter (the walk of a scan): the
// next record whose flag does not hide it, read where it is.
Status Table::skipPhysical() {
  const bool hide = Environment::current().deleted;
  RecordNumber rec = m_recno;
  m_bof = false;
  for (;;) {
    if (rec >= m_count) {
      m_eof = true;
      m_recno = m_count + 1;
      return Status::ok();
    }
    ++rec;
    if (!hide) break;
    const char* p = nullptr;
    if (!m_run.empty() && rec >= m_runFirst) {
      const std::size_t i = std::size_t(rec - m_runFirst) * std::size_t(m_recordLength);
      if (i < m_run.size()) p = m_run.data() + i;
    }
    if (p == nullptr && m_pending.empty()) p = rowInPlace(rec);
    char flag;
    if (p != nullptr) {
      flag = *p;
    } else {
      auto r = record(rec);
      if (!r) return r.status();
      flag = (*r)[0];
    }
    if (flag != '*') break;
  }
  m_recno = rec;
  m_eof = false;
  return Status::ok();
}

Status Table::buildVisible() {
  bool hide = Environment::current().deleted;
  if (m_visibleValid && m_visibleDeletedSetting == hide) return Status::ok();
  m_visible.clear();
  if (!m_order) {
    const bool forward = !m_descending;
    RecordNumber rec = forward ? kNoRecord : m_count + 1;
    for (;;) {
      if (auto s = stepVisiblePhysical(rec, forward, hide); !s) return s;
      if (!rec) break;
      m_visible.push_back(rec);
    }
  } else {
    // Without a filter only the deleted flags matter: they are read in one
    // pass in physical order rather than once per entry out of it.
    std::vector<bool> deleted;
    bool anyDeleted = false;
    const bool flagsOnly = !m_filter && hide && nothingGathered();
    if (flagsOnly) {
      deleted.assign(std::size_t{m_count} + 1, false);
      for (RecordNumber r = 1; r <= m_count; ++r) {
        const char* p = rowInPlace(r);
        char flag = 0;
        if (p) {
          flag = p[0];
        } else {
          auto b = record(r);
          if (!b) return b.status();
          flag = (*b)[0];
        }
        if (flag == '*') deleted[r] = anyDeleted = true;
      }
    }
    auto r = firstRaw(!m_descending);
    if (!r) return r.status();
    RecordNumber rec = *r;
    while (rec) {
      if (flagsOnly && rec <= m_count) {
        if (!anyDeleted || !deleted[rec]) m_visible.push_back(rec);
        auto n = stepRaw(rec, !m_descending);
        if (!n) return n.status();
        rec = *n;
        continue;
      }
      auto v = isVisibleWith(rec, hide);
      if (!v) return v.status();
      if (*v) m_visible.push_back(rec);
      auto n = stepRaw(rec, !m_descending);
      if (!n) return n.status();
      rec = *n;
    }
  }
  m_visible.shrink_to_fit();
  m_visibleValid = true;
  m_visibleDeletedSetting = hide;
  return Status::ok();
}

// Patches the map after one record changed, which spares a full rebuild. That works in physical
// order only: with an order set, the changed record may have moved to another place in the
// sequence, so the map is dropped and built again on demand.
void Table::updateVisible(RecordNumber rec) {
  if (!m_visibleValid) return;
  if (m_order || m_visibleDeletedSetting != Environment::current().deleted) {
    invalidateVisible();
    return;
  }
  // Physical order: the map is sorted by record number.
  auto v = isVisible(rec);
  if (!v) {
    invalidateVisible();
    return;
  }
  // With the map {2, 5, 9}, record 7 becoming visible is inserted before 9, and record 5 becoming
  // hidden is erased. A record whose state did not change leaves the map alone.
  auto it = std::lower_bound(m_visible.begin(), m_visible.end(), rec);
  bool present = it != m_visible.end() && *it == rec;
  if (*v && !present) m_visible.insert(it, rec);
  if (!*v && present) m_visible.erase(it);
}

// With no filter and deleted rows shown, nothing is hidden and the count comes straight from the
// header or the index. Otherwise the map has to be built, which can cost a pass over the whole
// table.
Result<std::uint64_t> Table::visibleCount() {
  bool hide = Environment::current().deleted;
  if (!m_filter && !hide) {
    if (!m_order) return std::uint64_t{m_count};
    return m_order->count();
  }
  if (auto s = buildVisible(); !s) return s;
  return std::uint64_t{m_visible.size()};
}

// Positions count from 0 and a position past the end gives kNoRecord, not an error.
Result<RecordNumber> Table::visibleRecord(std::uint64_t position) {
  bool hide = Environment::current().deleted;
  if (!m_filter && !hide) {
    if (!m_order) {
      if (position >= m_count) return kNoRecord;
      return static_cast<RecordNumber>(position + 1);
    }
    auto c = m_order->count();
    if (!c) return c.status();
    if (position >= *c) return kNoRecord;
    // recordAt counts in ascending order, so a descending view mirrors the position: of 10
    // entries, position 0 asks for entry 9. The map below needs no mirroring, since it was built
    // in walking order.
    return m_order->recordAt(m_descending ? *c - 1 - position : position);
  }
  if (auto s = buildVisible(); !s) return s;
  if (position >= m_visible.size()) return kNoRecord;
  return m_visible[position];
}

// The inverse of visibleRecord. An empty optional means that the record is not on view, while a
// status means that the search itself failed.
Result<std::optional<std::uint64_t>> Table::visiblePosition(RecordNumber rec) {
  bool hide = Environment::current().deleted;
  if (!m_filter && !hide) {
    if (!m_order) {
      if (rec < 1 || rec > m_count) return std::optional<std::uint64_t>{};
      return std::optional<std::uint64_t>{rec - 1};
    }
    auto p = m_order->positionOf(rec);
    // A failure, an absent record and an ascending order are passed on unchanged. Only a position
    // found in a descending order is mirrored.
    if (!p || !*p || !m_descending) return p;
    auto c = m_order->count();
    if (!c) return c.status();
    return std::optional<std::uint64_t>{*c - 1 - **p};
  }
  if (auto s = buildVisible(); !s) return s;
  if (!m_order) {
    auto it = std::lower_bound(m_visible.begin(), m_visible.end(), rec);
    if (it == m_visible.end() || *it != rec) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{static_cast<std::uint64_t>(it - m_visible.begin())};
  }
  // Under an order the map follows the keys and not the record numbers, so a binary search would
  // miss entries and the whole map is searched.
  auto it = std::find(m_visible.begin(), m_visible.end(), rec);
  if (it == m_visible.end()) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(it - m_visible.begin())};
}

void Table::setFilter(std::optional<expr::CompiledExpression> filter, expr::EvalContext context,
                      FilterCompiler recompile) {
  m_filter = std::move(filter);
  m_filterContext = context;
  // A compiler without a filter has nothing to recompile, so it is not kept.
  m_filterCompiler = m_filter ? std::move(recompile) : FilterCompiler();
  invalidateVisible();
}

// Rebuilds the filter after a change of structure. The filter is replaced only by an expression
// that yields a logical or null result. If that fails it is removed, so that all rows pass it from
// then on, and the error tells the caller so.
Status Table::recompileFilter() {
  if (!m_filter) return Status::ok();
  // The text is copied because the error message still needs it after the filter has been reset.
  const std::string text = m_filter->text();
  Result<expr::CompiledExpression> again =
      m_filterCompiler ? m_filterCompiler() : expr::compileExpression(text, m_filterContext);
  invalidateVisible();
  if (again && (again->resultType() == ValueType::Logical || again->resultType() == ValueType::Null)) {
    m_filter = std::move(again.value());
    return Status::ok();
  }
  m_filter.reset();
  m_filterCompiler = {};
  const std::string why = again ? "Operator/operand type mismatch." : again.status().message();
  return Status::error(ErrorCode::InvalidArgument,
                       fmt::format("The structure was changed, but the filter {} no longer fits the fields "
                                   "and was cleared: {}",
                                   text, why));
}

// An empty tag returns to physical order. A tag that cannot be found leaves the present order in
// force, because nothing is assigned before the lookup has succeeded. The record position stays as
// it is.
Status Table::setOrder(std::string_view tag, std::optional<bool> descending) {
  if (tag.empty()) {
    m_order = nullptr;
    m_orderTag.clear();
    m_descending = false;
    invalidateVisible();
    return Status::ok();
  }
  if (!m_index) return Status::error(ErrorCode::NotFound, fmt::format("Tag {} is not found.", tag));
  auto order = m_index->order(tag);
  if (!order) return order.status();
  m_order = *order;
  // The name kept is the one the index itself holds, not the caller's spelling.
  m_orderTag = m_order->info().name;
  // An explicit direction wins over the one stored with the tag.
  m_descending = descending ? *descending : m_order->info().descending;
  invalidateVisible();
  return Status::ok();
}

// Moves the table to the match, or to end of file when there is none. The result of the index is
// returned whole in both cases, so a caller can still see the record the index reported for a
// missing key.
Result<IndexOrder::SeekResult> Table::seek(const Value& key, bool exact) {
  if (!m_order) return Status::error(ErrorCode::InvalidArgument, "No order is set.");
  auto r = m_order->seek(key, exact);
  if (!r) return r.status();
  m_found = r->found;
  if (r->found || r->record) {
    m_recno = r->record;
    m_eof = r->record == kNoRecord;
  } else {
    m_eof = true;
    m_recno = m_count + 1;
  }
  if (!r->found) {
    // Not found: end of file, as the platform does without SET NEAR.
    m_eof = true;
    m_recno = m_count + 1;
  }
  return *r;
}

Status Table::attachStructuralIndex(std::unique_ptr<StructuralIndex> index) {
  if (auto s = checkSoleUse(); !s) return s;
  if (m_index) (void)m_index->close();
  m_order = nullptr;
  m_orderTag.clear();
  m_index = std::move(index);
  invalidateVisible();
  return Status::ok();
}

Status Table::detachStructuralIndex() {
  if (auto in = checkSoleUse(); !in) return in;
  Status s;
  if (m_index) s = m_index->close();
  m_index.reset();
  m_order = nullptr;
  m_orderTag.clear();
  invalidateVisible();
  return s;
}

// An expression of the table's index or of a caller of compile(),
// evaluated over given record bytes with the table positioned on the record
// they are for: RECNO() in a key gives the record's own number, as it does
// while the user's program stands on it. It is evaluated through the first
// cursor open over the file, so that it outlives the cursor it was compiled
// for when others keep the file open (the index holds its keys' so).
class Table::BoundExpression final : public RecordExpression {
 public:
  BoundExpression(expr::CompiledExpression e, SharedFile& file, const FieldList& fields, const Field& nullFlags)
      : m_expr(std::move(e)), m_file(file) {
    // The bytes of the fields it reads: a field that may be null or has a
    // varying length has part of its value in _NullFlags. Memo text lives
    // outside the record (its block may be rewritten in place): unknown.
    auto read = m_expr.fieldsRead();
    if (!read) return;
    std::vector<RecordSpan> spans;
    bool flags = false;
    for (const expr::FieldRef& ref : *read) {
      if ((ref.area != 0 && ref.area != 1) || ref.field < 0 || static_cast<std::size_t>(ref.field) >= fields.size())
        return;
      const Field& f = fields[static_cast<std::size_t>(ref.field)];
      if (f.isMemo()) return;
      spans.push_back({f.offset, f.width});
      flags = flags || f.nullBit >= 0 || f.lengthBit >= 0;
    }
    if (flags) {
      if (nullFlags.width <= 0) return;
      spans.push_back({nullFlags.offset, nullFlags.width});
    }
    m_spans = std::move(spans);
  }
  Result<Value> evaluate(RecordNumber rec, std::string_view record) override {
    Table* lead = m_file.lead();
    if (!lead) return Status::error(ErrorCode::InvalidArgument, "The table is closed.");
    Table& table = *lead;
    const std::string_view savedEval = table.m_window.record;
    const RecordNumber savedRec = table.m_recno;
    const bool savedEof = table.m_eof;
    const bool savedBof = table.m_bof;
    table.m_window.record = record;
    if (rec != kNoRecord) {
      table.m_recno = rec;
      table.m_eof = table.m_bof = false;
    }
    expr::EvalContext ctx{table.m_selfAreas.get(), nullptr};
    auto r = m_expr.evaluate(ctx);
    table.m_window.record = savedEval;
    table.m_recno = savedRec;
    table.m_eof = savedEof;
    table.m_bof = savedBof;
    return r;
  }
  ValueType type() const override { return m_expr.resultType(); }
  int width() const override { return m_expr.keyWidth(); }
  bool widthFromRow() const override { return m_expr.keyWidthFromRow(); }
  std::optional<std::vector<RecordSpan>> spansRead() const override { return m_spans; }

 private:
  expr::CompiledExpression m_expr;
  SharedFile& m_file;
  std::optional<std::vector<RecordSpan>> m_spans;
};

Result<std::unique_ptr<RecordExpression>> Table::compile(std::string_view expression) {
  expr::EvalContext ctx{m_selfAreas.get(), nullptr};
  auto e = expr::compileExpression(expression, ctx);
  if (!e) return e.status();
  return std::unique_ptr<RecordExpression>(new BoundExpression(std::move(e.value()), *m_file, m_fields, m_nullFlags));
}

Result<bool> Table::locate(const expr::CompiledExpression& condition, expr::EvalContext& context,
                           bool continueFrom) {
  // Continuing steps off the current row first, or the last hit would be found again. Both ways of
  // starting land on visible rows only, so a row hidden by the filter is never a match.
  Status s = continueFrom ? skip(1) : goTop();
  if (!s) return s;
  while (!m_eof) {
    auto ok = condition.evaluateCondition(context);
    if (!ok) return ok.status();
    if (*ok) {
      m_found = true;
      return true;
    }
    if (auto s2 = skip(1); !s2) return s2;
  }
  m_found = false;
  return false;
}

Result<std::uint64_t> Table::forEach(const Scope& scope, expr::EvalContext& context,
                                     const std::function<Status(RecordNumber)>& action) {
  // The records the action changes are written in runs.
  beginBulkWrites();
  auto r = forEachRow(scope, context, action);
  if (Status s = endBulkWrites(); !s && r) return s;
  return r;
}

Result<std::uint64_t> Table::forEachRow(const Scope& scope, expr::EvalContext& context,
                                        const std::function<Status(RecordNumber)>& action) {
  std::uint64_t affected = 0;
  auto visit = [&](bool& stop) -> Status {
    stop = false;
    if (scope.whileCondition) {
      auto w = scope.whileCondition->evaluateCondition(context);
      if (!w) return w.status();
      if (!*w) {
        stop = true;
        return Status::ok();
      }
    }
    if (scope.forCondition) {
      auto f = scope.forCondition->evaluateCondition(context);
      if (!f) return f.status();
      if (!*f) return Status::ok();
    }
    if (auto s = action(m_recno); !s) return s;
    ++affected;
    return Status::ok();
  };
  // Rows are collected first so that an action that changes what is visible
  // (delete with SET DELETED ON, replace of a key field) does not move the walk.
  std::vector<RecordNumber> rows;
  auto collect = [&](std::uint64_t limit) -> Status {
    std::uint64_t n = 0;
    while (!m_eof && n < limit) {
      rows.push_back(m_recno);
      ++n;
      if (n < limit)
        if (auto s = skip(1); !s) return s;
    }
    return Status::ok();
  };
  // Physical order without a filter: the visible rows are those not hidden
  // by their flag, read from the records in place rather than one skip()
  // at a time.
  auto collectPhysical = [&](RecordNumber from) -> Status {
    const bool hide = Environment::current().deleted;
    rows.reserve(rows.size() + (m_count >= from ? m_count - from + 1 : 0));
    for (RecordNumber rec = from; rec <= m_count; ++rec) {
      if (hide) {
        const char* p = nothingGathered() ? rowInPlace(rec) : nullptr;
        char flag = 0;
        if (p) {
          flag = *p;
        } else {
          auto r = record(rec);
          if (!r) return r.status();
          flag = (*r)[0];
        }
        if (flag == '*') continue;
      }
      rows.push_back(rec);
    }
    return Status::ok();
  };
  const bool physical = !m_order && !m_filter && !m_descending;
  bool nextReachedEnd = false;
  Status s;
  switch (scope.kind) {
    case Scope::Kind::All:
      if (physical) {
        // Shared: the rows other users appended meanwhile count too (goTop()
        // reads the count again likewise).
        if (sharedDisk())
          if (s = refresh(); !s) break;
        if (!nothingGathered())
          if (s = flushPending(); !s) break;
        s = collectPhysical(1);
        break;
      }
      s = goTop();
      if (s) s = collect(UINT64_MAX);
      break;
    case Scope::Kind::Rest:
      if (physical && !m_eof) {
        if (sharedDisk())
          if (s = refresh(); !s) break;
        if (!nothingGathered())
          if (s = flushPending(); !s) break;
        // The current row first, whatever its flag, as a walk from it has it.
        rows.push_back(m_recno);
        s = collectPhysical(m_recno + 1);
        break;
      }
      s = collect(UINT64_MAX);
      break;
    case Scope::Kind::Next:
      s = collect(scope.count);
      // NEXT n that meets the end of the file before n rows ends there.
      nextReachedEnd = m_eof;
      break;
    case Scope::Kind::Record:
      s = goTo(static_cast<RecordNumber>(scope.count));
      if (s) rows.push_back(m_recno);
      break;
  }
  if (!s) return s;
  bool endAtEof = scope.kind == Scope::Kind::All || scope.kind == Scope::Kind::Rest || nextReachedEnd;
  for (RecordNumber rec : rows) {
    m_recno = rec;
    m_eof = false;
    bool stop = false;
    if (auto v = visit(stop); !v) return v;
    if (stop) {
      endAtEof = false;
      break;
    }
  }
  if (endAtEof) {
    m_eof = true;
    m_recno = m_count + 1;
  }
  return affected;
}

// Delete and recall count the rows whose flag they changed.
// A failure part-way (a condition that fails on a row) puts back the flags
// the call changed. The visible-row map is dropped once for the whole
// operation rather than kept row by row.
static Result<std::uint64_t> setFlags(Table& table, const Scope& scope, expr::EvalContext& context,
                                      bool deleted, const std::function<void()>& invalidate) {
  // Only rows whose flag really changed are remembered. Of 5 rows with 2 already deleted, a delete
  // returns 3, and putting the flags back after a failure leaves those 2 deleted.
  std::vector<RecordNumber> changed;
  invalidate();
  auto r = table.forEach(scope, context, [&](RecordNumber rec) -> Status {
    auto d = table.isDeleted(rec);
    if (!d) return d.status();
    if (*d == deleted) return Status::ok();
    invalidate();
    if (auto s = table.setDeleted(rec, deleted); !s) return s;
    changed.push_back(rec);
    return Status::ok();
  });
  if (!r) {
    for (RecordNumber rec : changed) (void)table.setDeleted(rec, !deleted);
    invalidate();
    return r.status();
  }
  invalidate();
  return std::uint64_t{changed.size()};
}

Result<std::uint64_t> Table::deleteRows(const Scope& scope, expr::EvalContext& context) {
  if (auto s = checkWritable(); !s) return s;
  return setFlags(*this, scope, context, true, [this] { invalidateVisible(); });
}

// The walk meets visible rows only. While deleted rows are hidden, a scope of all rows therefore
// finds none of them to recall, though a record scope still reaches one by its number.
Result<std::uint64_t> Table::recallRows(const Scope& scope, expr::EvalContext& context) {
  if (auto s = checkWritable(); !s) return s;
  return setFlags(*this, scope, context, false, [this] { invalidateVisible(); });
}

Result<std::uint64_t> Table::countRows(const Scope& scope, expr::EvalContext& context) {
  return forEach(scope, context, [](RecordNumber) { return Status::ok(); });
}

// The value is evaluated again for each row with the table standing on it, so it may use that
// row's fields. If one row fails, the rows replaced before it keep their new values.
Result<std::uint64_t> Table::replaceRows(const Scope& scope, expr::EvalContext& context, FieldIndex field,
                                         const expr::CompiledExpression& valueExpression) {
  if (auto s = checkWritable(); !s) return s;
  return forEach(scope, context, [&](RecordNumber rec) -> Status {
    auto v = valueExpression.evaluate(context);
    if (!v) return v.status();
    return replace(rec, field, *v);
  });
}

// --- SingleTableAreas

int SingleTableAreas::areaOf(std::string_view alias) const {
  if (alias == "1" || alias == "A" || alias == "a") return 1;
  // An index key may name the table by its own name (people->name).
  std::string stem = std::filesystem::path(m_table.tablePath()).stem().string();
  if (!stem.empty() && stem.size() == alias.size() &&
      std::equal(stem.begin(), stem.end(), alias.begin(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
      }))
    return 1;
  return 0;
}

std::optional<expr::FieldRef> SingleTableAreas::resolveField(int area, std::string_view name) const {
  // Area 0 is accepted as well as 1, and both lead to the same table.
  if (area != 0 && area != 1) return std::nullopt;
  int i = m_table.resolveFieldName(name);
  if (i < 0) return std::nullopt;
  return fieldRefOf(m_table, i, 1);
}

Status SingleTableAreas::readField(const expr::FieldRef& ref, expr::FieldView& out) {
  return m_table.readField(ref.field, out);
}
bool SingleTableAreas::readFieldFast(const expr::FieldRef& ref, expr::FieldView& out) {
  return m_table.readFieldFast(ref.field, out);
}
const expr::RecordWindow* SingleTableAreas::recordWindow(int area) {
  return area == 0 || area == 1 ? &m_table.recordWindow() : nullptr;
}
std::int64_t SingleTableAreas::recno(int) const { return m_table.recno(); }
std::int64_t SingleTableAreas::reccount(int) const { return m_table.recordCount(); }
bool SingleTableAreas::deleted(int) const {
  if (!m_table.m_window.record.empty()) return m_table.m_window.record[0] == '*';
  auto d = const_cast<Table&>(m_table).isDeleted(m_table.recno());
  return d && *d;
}
bool SingleTableAreas::eof(int) const { return m_table.eof(); }
bool SingleTableAreas::bof(int) const { return m_table.bof(); }
bool SingleTableAreas::found(int) const { return m_table.found(); }
std::string SingleTableAreas::alias(int) const { return "A"; }
std::string SingleTableAreas::dbf(int) const { return m_table.tablePath(); }
std::string SingleTableAreas::field(int index, int) const {
  if (index < 1 || index > m_table.fieldCount()) return "";
  return m_table.fields()[index - 1].name;
}
int SingleTableAreas::fcount(int) const { return m_table.fieldCount(); }
int SingleTableAreas::fsize(std::string_view name, int) const {
  int i = m_table.resolveFieldName(name);
  return i < 0 ? 0 : m_table.fields()[i].width;
}
std::string SingleTableAreas::tag(int index, int) const {
  if (!m_table.structuralIndex()) return "";
  auto tags = m_table.structuralIndex()->tags();
  if (index < 1 || index > static_cast<int>(tags.size())) return "";
  return tags[index - 1].name;
}
std::string SingleTableAreas::key(int index, int) const {
  if (!m_table.structuralIndex()) return "";
  auto tags = m_table.structuralIndex()->tags();
  if (index == 0) {
    for (auto& t : tags)
      if (t.name == m_table.order()) return t.key;
    return "";
  }
  if (index < 1 || index > static_cast<int>(tags.size())) return "";
  return tags[index - 1].key;
}
std::string SingleTableAreas::order(int) const { return m_table.order(); }
int SingleTableAreas::tagCount(int) const {
  return m_table.structuralIndex() ? static_cast<int>(m_table.structuralIndex()->tags().size()) : 0;
}
std::string SingleTableAreas::filter(int) const { return m_table.filterText(); }

// Compares without regard to case and returns the first match, or -1. The casts matter, since
// toupper is undefined for a negative char.
FieldIndex Table::fieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    const std::string& n = m_fields[i].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(n[k])) == std::toupper(static_cast<unsigned char>(name[k]));
    if (same) return static_cast<FieldIndex>(i);
  }
  return -1;
}

}  // namespace tabula::table
