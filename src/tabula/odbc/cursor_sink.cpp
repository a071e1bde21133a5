#include "tabula/odbc/cursor_sink.h"

#include <cctype>
#include <set>

#include "tabula/table/codepage.h"

namespace tabula::odbc {

namespace {

constexpr std::size_t kMaxFieldName = table::kMaxCursorFieldName;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// How many bytes `text` takes in a record of the cursor's code page: a
// character field's width counts those, so "Émile" needs six in UTF-8.
// A text the code page cannot hold counts its characters; storing it then
// fails with the code page's own message naming the character.
std::size_t storedLength(const table::CodePage* page, const std::string& text) {
  if (!page) return text.size();
  for (unsigned char c : text)
    if (c >= 0x80) {
      auto bytes = page->encode(text);
      return bytes ? bytes->size() : characters(text);
    }
  return text.size();
}

table::FieldType fieldTypeOf(char letter) {
  switch (letter) {
    case 'N': return table::FieldType::Numeric;
    case 'I': return table::FieldType::Integer;
    case 'B': return table::FieldType::Double;
    case 'Y': return table::FieldType::Currency;
    case 'D': return table::FieldType::Date;
    case 'T': return table::FieldType::DateTime;
    case 'L': return table::FieldType::Logical;
    case 'M': return table::FieldType::Memo;
    case 'Q': return table::FieldType::Varbinary;
    case 'W': return table::FieldType::Blob;
    // Any letter not listed becomes a Character field, and so takes part in the measuring and
    // widening of append().
    default: return table::FieldType::Character;
  }
}

}  // namespace

// Each character that is not a letter, digit or underscore becomes one "_", however many bytes it
// has. A result not starting with a letter gets an "f" in front: "1st col" becomes "f1st_col", an
// empty name "f". The cut to the length limit comes last because the prefix can push a name over
// it.
std::string CursorSink::fieldNameFor(const std::string& columnName) {
  std::string out;
  for (unsigned char c : columnName) {
    if (std::isalnum(c) || c == '_') out += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80) out += '_';
  }
  if (out.empty() || !std::isalpha(static_cast<unsigned char>(out[0]))) out = "f" + out;
  if (out.size() > kMaxFieldName) out.resize(kMaxFieldName);
  return out;
}

Status CursorSink::begin(const std::vector<ResultColumn>& columns) {
  m_columns = columns;
  table::FieldList fields;
  std::set<std::string> used;  // upper case: field names are compared so
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string name = fieldNameFor(columns[i].name);
    for (int n = 1; used.count(upper(name)); ++n) {
      std::string suffix = std::to_string(n);
      std::string base = fieldNameFor(columns[i].name);
      name = base.substr(0, std::min(base.size(), kMaxFieldName - suffix.size())) + suffix;
    }
    used.insert(upper(name));
    m_names.push_back(name);
    table::FieldType type = fieldTypeOf(columns[i].fieldType);
    int width = columns[i].width;
    if (type == table::FieldType::Character || type == table::FieldType::Varbinary)
      width = std::max(width, 1);
    m_types.push_back(type);
    m_widths.push_back(width);
    m_declared.push_back(width);
    fields.push_back(table::makeField(name, type, width, columns[i].decimals, true));
  }
  m_fields = fields;
  m_page = nullptr;
  if (m_options.codePage != 65001) {
    auto page = table::CodePage::get(m_options.codePage);
    if (!page) return page.status();
    m_page = *page;
  }
  auto cursor = table::Table::cursor(fields, m_options);
  if (!cursor) return cursor.status();
  m_cursor = std::move(cursor).value();
  return Status::ok();
}

// Above 254 the field turns into a Memo or Blob, whose width is 4 whatever the data. append()
// measures neither type, so such a column is not widened again. `length` is in characters for text
// and in bytes for binary.
Status CursorSink::widen(std::size_t column, std::size_t length) {
  table::FieldChange change;
  change.nullable = true;
  bool binary = m_types[column] == table::FieldType::Varbinary;
  if (length > 254) {
    change.type = binary ? table::FieldType::Blob : table::FieldType::Memo;
    change.width = 4;
  } else {
    change.type = m_types[column];
    change.width = static_cast<int>(length);
  }
  if (Status s = m_cursor->changeField(m_names[column], change); !s) return s;
  m_types[column] = change.type;
  m_widths[column] = change.width;
  return Status::ok();
}

// The first rows: the cursor is still empty, so it is made again with each
// character field as wide as its longest value (at least 1), which costs no
// rewrite.
Status CursorSink::narrowToFirstBlock(const std::vector<std::size_t>& longest) {
  bool changed = false;
  for (std::size_t c = 0; c < m_fields.size(); ++c) {
    if (m_types[c] != table::FieldType::Character) continue;
    int w = static_cast<int>(std::max<std::size_t>(longest[c], 1));
    // A value longer than the field is left to the widening step that follows in append().
    if (w >= m_widths[c]) continue;
    m_fields[c].width = w;
    m_widths[c] = w;
    changed = true;
  }
  if (!changed) return Status::ok();
  auto cursor = table::Table::cursor(m_fields, m_options);
  if (!cursor) return cursor.status();
  m_cursor = std::move(cursor).value();
  return Status::ok();
}

Status CursorSink::append(std::vector<Value>& cells, std::size_t rowCount) {
  const std::size_t width = m_columns.size();
  std::vector<std::size_t> longest(width, 0);
  for (std::size_t c = 0; c < width; ++c) {
    bool text = m_types[c] == table::FieldType::Character;
    bool bytes = m_types[c] == table::FieldType::Varbinary;
    if (!text && !bytes) continue;
    for (std::size_t r = 0; r < rowCount; ++r) {
      const Value& v = cells[r * width + c];
      if (text && v.type() == ValueType::Character)
        longest[c] = std::max(longest[c], storedLength(m_page, v.text()));
      if (bytes && v.type() == ValueType::Binary) longest[c] = std::max(longest[c], v.bytes().size());
    }
  }
  if (m_narrow && rowCount > 0 && m_cursor->recordCount() == 0)
    if (Status s = narrowToFirstBlock(longest); !s) return s;
  for (std::size_t c = 0; c < width; ++c) {
    auto now = static_cast<std::size_t>(m_widths[c]);
    if (longest[c] <= now) continue;
    std::size_t to = longest[c];
    auto declared = static_cast<std::size_t>(m_declared[c]);
    if (m_types[c] == table::FieldType::Character && to <= declared)
      to = std::min(declared, std::max(to, now + (now + 3) / 4));
    if (Status s = widen(c, to); !s) return s;
  }
  std::vector<Value> row(width);
  for (std::size_t r = 0; r < rowCount; ++r) {
    for (std::size_t c = 0; c < width; ++c) row[c] = std::move(cells[r * width + c]);
    auto added = m_cursor->appendRow(row);
    if (!added) return added.status();
  }
  return Status::ok();
}

void CursorSink::end() {
  // There is no cursor when begin() failed to create one.
  if (m_cursor) (void)m_cursor->goTop();
}

}  // namespace tabula::odbc
