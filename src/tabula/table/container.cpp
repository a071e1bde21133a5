/*
 * Finds the long field names of a table through the database container its backlink names, and
 * resolves field names against them. The backlink becomes a file path, the container's header
 * gives the places of four columns, and its live records are gathered and searched for the table's
 * row and then for the fields under it. The table's methods share the outcome in m_longNames,
 * filled by the first call that needs it. A failure on this path is not reported to their callers:
 * it only leaves the container's names unused.
 */
#include "tabula/table/container.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tabula/table/table.h"

namespace tabula::table {

namespace {

namespace fs = std::filesystem;

// Case folding goes byte by byte. The cast to unsigned char is needed because toupper is undefined
// for negative char values, which bytes from 0x80 up can be.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Blanks go from both ends, NUL bytes only from the right, where they pad a field.
std::string trimmed(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  std::size_t b = 0;
  while (b < e && s[b] == ' ') ++b;
  return std::string(s.substr(b, e - b));
}

// Reads n bytes, at most 4, lowest first: 28 01 gives 0x0128, which is 296.
std::uint32_t le(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A column of the container as its descriptor gives it.
struct Column {
  char type = 0;
  std::size_t offset = 0;
  std::size_t width = 0;
};

Status notAContainer(const std::string& path, std::string_view why) {
  return Status::error(ErrorCode::Corrupt,
                       fmt::format("{} is not a database container: {}.", path, why));
}

// An id column's value: an integer field, or a number written in text.
std::optional<std::int64_t> idOf(const Column& c, const char* record) {
  // The caller has checked that the column lies inside the record, so no bounds are tested here.
  const auto* p = reinterpret_cast<const unsigned char*>(record + c.offset);
  // The cast to a signed type keeps negative ids: FF FF FF FF is -1, not 4294967295.
  if (c.type == 'I' && c.width == 4) return static_cast<std::int32_t>(le(p, 4));
  if (c.type == 'N') {
    std::string text = trimmed(std::string_view(record + c.offset, c.width));
    if (text.empty()) return std::nullopt;
    // stoll throws for text without a leading number and for values out of range; either way the
    // row just has no id.
    try {
      return std::stoll(text);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string findContainerFile(const std::string& tablePath, std::string_view backlink) {
  std::string rel(backlink);
  for (char& c : rel)
    if (c == '\\') c = '/';
  while (!rel.empty() && rel.back() == ' ') rel.pop_back();
  if (rel.empty()) return {};
  // A path with a drive ("C:/data/x.dbc") was written on another system;
  // nothing here can resolve it.
  if (rel.size() >= 2 && rel[1] == ':') return {};
  fs::path dir = fs::path(tablePath).parent_path();
  fs::path candidate = fs::path(rel).is_absolute() ? fs::path(rel) : dir / rel;
  std::error_code ec;
  if (fs::is_regular_file(candidate, ec)) return candidate.string();
  // The backlink was written where names are compared without case.
  const std::string name = candidate.filename().string();
  // Only the last path component is matched without case; the directories must exist as spelled. A
  // directory that cannot be opened sets ec and yields no entries, so the result is empty rather
  // than an exception.
  for (const auto& entry : fs::directory_iterator(candidate.parent_path(), ec)) {
    if (sameText(entry.path().filename().string(), name) && entry.is_regular_file(ec))
      return entry.path().string();
  }
  return {};
}

Result<std::vector<std::string>> readContainerFieldNames(const std::string& containerPath,
                                                         std::string_view tableName) {
  std::ifstream in(containerPath, std::ios::binary);
  if (!in) return Status::error(ErrorCode::Io, fmt::format("Cannot open {}.", containerPath));
  unsigned char head[32];
  if (!in.read(reinterpret_cast<char*>(head), 32)) return notAContainer(containerPath, "it is too short");
  if (head[0] < 0x30 || head[0] > 0x32) return notAContainer(containerPath, "it is no table of its kind");
  const std::uint32_t count = le(head + 4, 4);
  const std::size_t headerLength = le(head + 8, 2);
  const std::size_t recordLength = le(head + 10, 2);
  // A length of at least 33 keeps the subtraction below from wrapping around, and a record of at
  // least one byte makes record[0] valid.
  if (headerLength < 33 || recordLength < 1) return notAContainer(containerPath, "its header is damaged");
  std::string header(headerLength - 32, '\0');
  if (!in.read(header.data(), static_cast<std::streamsize>(header.size())))
    return notAContainer(containerPath, "it ends inside its header");

  std::optional<Column> objectId, parentId, objectType, objectName;
  // Descriptors are read for widths only, and offsets are their running sum. It starts at 1
  // because byte 0 of a record is the deletion mark: widths 4, 4 and 10 give offsets 1, 5 and 9,
  // and a final sum of 19.
  std::size_t offset = 1;
  for (std::size_t at = 0; at + 32 <= header.size() && header[at] != '\x0D'; at += 32) {
    const char* d = header.data() + at;
    std::string name(d, strnlen(d, 11));
    // The width byte is taken as unsigned, so that 200 does not turn negative and wrap to a huge
    // size.
    Column c{d[11], offset, static_cast<unsigned char>(d[16])};
    offset += c.width;
    if (sameText(name, "OBJECTID")) objectId = c;
    else if (sameText(name, "PARENTID")) parentId = c;
    else if (sameText(name, "OBJECTTYPE")) objectType = c;
    else if (sameText(name, "OBJECTNAME")) objectName = c;
  }
  // This check is what lets the record loop read every column without testing bounds again.
  if (offset > recordLength) return notAContainer(containerPath, "its fields do not fit its records");
  if (!objectId || !parentId || !objectType || !objectName)
    return notAContainer(containerPath, "it lacks the object columns");
  if (objectType->type != 'C' || objectName->type != 'C')
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("The object names of {} are not kept as text.", containerPath));

  struct Row {
    std::optional<std::int64_t> id, parent;
    std::string type, name;
  };
  // All live rows are kept before any search, since a field's row may come before its table's row.
  std::vector<Row> rows;
  std::string record(recordLength, '\0');
  in.seekg(static_cast<std::streamoff>(headerLength));
  for (std::uint32_t r = 0; r < count; ++r) {
    if (!in.read(record.data(), static_cast<std::streamsize>(recordLength))) break;  // short file
    // An asterisk marks a deleted record.
    if (record[0] == '*') continue;
    Row row;
    row.id = idOf(*objectId, record.data());
    row.parent = idOf(*parentId, record.data());
    row.type = trimmed(std::string_view(record.data() + objectType->offset, objectType->width));
    row.name = trimmed(std::string_view(record.data() + objectName->offset, objectName->width));
    rows.push_back(std::move(row));
  }

  std::optional<std::int64_t> tableId;
  for (const Row& row : rows) {
    // A row without a readable id is passed over. With tableId therefore always set below, a field
    // row whose parent is unreadable can never compare equal to it.
    if (row.id && sameText(row.type, "Table") && sameText(row.name, tableName)) {
      tableId = row.id;
      break;
    }
  }
  if (!tableId)
    return Status::error(ErrorCode::NotFound,
                         fmt::format("Database container {} has no table {}.", containerPath, tableName));
  std::vector<std::string> names;
  for (const Row& row : rows)
    if (row.parent == tableId && sameText(row.type, "Field")) names.push_back(row.name);
  return names;
}

// --- the table's side

const LongFieldNames& Table::longNames() const {
  // The result is cached even when nothing was found, so the container is read at most once until
  // m_longNames is reset.
  if (m_longNames) return *m_longNames;
  LongFieldNames n;
  n.member = !m_cursor && !m_backlink.empty();
  if (n.member) {
    n.containerPath = findContainerFile(m_path, m_backlink);
    if (!n.containerPath.empty()) {
      auto names = readContainerFieldNames(n.containerPath, fs::path(m_path).stem().string());
      // When this fails, member stays true with fromContainer false, the state in which
      // resolveFieldName() falls back to cut names.
      if (names && names->size() == m_fields.size()) {
        n.fromContainer = true;
        n.names = std::move(names.value());
      }
    }
  }
  m_longNames = std::move(n);
  return *m_longNames;
}

std::string Table::longFieldName(FieldIndex field) const {
  const LongFieldNames& n = longNames();
  if (!n.fromContainer || field < 0 || field >= static_cast<FieldIndex>(n.names.size())) return {};
  return n.names[field];
}

FieldIndex Table::resolveFieldName(std::string_view name) const {
  FieldIndex stored = fieldIndex(name);
  // A stored name wins over a long one, and a name of up to 10 characters never causes the
  // container to be read.
  if (stored >= 0 || name.size() <= kMaxFieldName) return stored;
  // Only a name could be a long field name (key expressions are tried whole).
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return -1;
  const LongFieldNames& n = longNames();
  if (!n.member) return -1;
  if (n.fromContainer) {
    for (std::size_t i = 0; i < n.names.size(); ++i)
      if (sameText(n.names[i], name)) return static_cast<FieldIndex>(i);
    // With the container's names at hand, a miss is final; the cut form is not tried.
    return -1;
  }
  // No container to ask: the stored name is the long one cut to ten
  // characters, when exactly one field has it.
  const std::string_view cut = name.substr(0, kMaxFieldName);
  FieldIndex found = -1;
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    if (!sameText(m_fields[i].name, cut)) continue;
    // A second match makes the name ambiguous. "customer_number" is cut to "customer_n" and
    // resolves only while a single field is stored as CUSTOMER_N.
    if (found >= 0) return -1;
    found = static_cast<FieldIndex>(i);
  }
  return found;
}

}  // namespace tabula::table
