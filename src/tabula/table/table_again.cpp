// Several cursors over one open file (USE ... AGAIN): the second cursor,
// the file's index view that outlives any one cursor, and what a change
// through one cursor does to the others.
#include <algorithm>

#include "tabula/table/self_areas.h"
#include "tabula/table/table.h"

namespace tabula::table {

namespace {

// A cursor whose current-record copy must be read again.
constexpr RecordNumber kStaleRecord = ~RecordNumber{0};

Status tableClosed() { return Status::error(ErrorCode::InvalidArgument, "The table is closed."); }

}  // namespace

Table::Table(std::shared_ptr<SharedFile> file) : m_file(std::move(file)) { m_file->cursors.push_back(this); }

Result<std::unique_ptr<Table>> Table::again(bool noUpdate) {
  if (!m_storage || m_detached) return tableClosed();
  std::unique_ptr<Table> t(new Table(m_file));
  t->m_noUpdate = noUpdate;
  t->m_recordLength = m_recordLength;
  t->m_window.fields = m_window.fields;
  t->m_fieldBuffers.assign(m_fields.size(), std::string());
  t->m_record = blankRecord();
  t->m_selfAreas = std::make_unique<SingleTableAreas>(*t);
  (void)t->goTop();
  return t;
}

Status Table::checkSoleUse() const {
  if (m_file->cursors.size() > 1) return Status::error(ErrorCode::InvalidArgument, "File is in use.", 3);
  return Status::ok();
}

void Table::changedForOthers(RecordNumber rec) {
  if (m_file->cursors.size() < 2) return;
  for (Table* other : m_file->cursors) {
    if (other == this) continue;
    other->m_visibleValid = false;
    if (rec == kNoRecord || other->m_recordOf == rec) other->m_recordOf = kStaleRecord;
    if (!other->m_eof && other->m_recno > m_count) {
      // Its record was taken away (an append taken back).
      other->m_eof = true;
      other->m_recno = m_count + 1;
    }
  }
}

// Leaves the file to the other cursors over it; false when this is the
// last one (the caller closes the file then).
bool Table::detachCursor() {
  auto& cursors = m_file->cursors;
  auto it = std::find(cursors.begin(), cursors.end(), this);
  if (it == cursors.end()) return m_detached;
  if (cursors.size() == 1) return false;
  cursors.erase(it);
  m_detached = true;
  m_order = nullptr;
  m_orderTag.clear();
  m_filter.reset();
  m_filterCompiler = {};
  m_visible.clear();
  m_visibleValid = false;
  m_rowsCount = 0;
  m_eof = m_bof = true;
  m_recno = 0;
  return true;
}

void Table::forgetCursor() {
  auto& cursors = m_file->cursors;
  cursors.erase(std::remove(cursors.begin(), cursors.end(), this), cursors.end());
}

// ------------------------------------------------------------ the index's view

Result<std::string> Table::SharedFile::Host::recordBytes(RecordNumber rec) {
  Table* t = m_f.lead();
  if (!t) return tableClosed();
  return t->recordBytes(rec);
}

Result<std::unique_ptr<RecordExpression>> Table::SharedFile::Host::compile(std::string_view expression) {
  Table* t = m_f.lead();
  if (!t) return tableClosed();
  return t->compile(expression);
}

Status Table::SharedFile::Host::setIndexFlag(bool on) {
  Table* t = m_f.lead();
  if (!t) return tableClosed();
  return t->setIndexFlag(on);
}

std::uint32_t Table::SharedFile::Host::currentRecordCount() {
  Table* t = m_f.lead();
  return t ? t->currentRecordCount() : m_f.count;
}

Result<std::string> Table::SharedFile::Host::currentRecordBytes(RecordNumber rec) {
  Table* t = m_f.lead();
  if (!t) return tableClosed();
  return t->currentRecordBytes(rec);
}

FieldIndex Table::SharedFile::Host::fieldNamed(std::string_view name) const {
  Table* t = m_f.lead();
  return t ? t->resolveFieldName(name) : IndexHost::fieldNamed(name);
}

}  // namespace tabula::table
