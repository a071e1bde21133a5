// JSON: an array of objects (Json), or one object a line (Jsonl).
//
// Each row is an object whose keys are the field names, in field order.
// Numbers are JSON numbers with their field's decimals, texts strings
// (character fields without their trailing blanks), dates "yyyy-mm-dd",
// datetimes "yyyy-mm-ddThh:mm:ss", logicals true/false, binary fields their
// bytes as hexadecimal digits; a null or a blank number, date or logical is
// null. Text that is not well-formed UTF-8 is written with U+FFFD for the
// bytes that are not.
//
// Reading (nlohmann-json) matches keys to field names with case ignored;
// keys that name no field are left out and fields without a key get blanks.
// Values are converted by the field's type as the other readers convert text,
// with their messages ("does not fit", "is not a date"). The array form is
// parsed as a stream: each object is converted as soon as it is whole and
// handed on in blocks of rows, so memory stays bounded whatever the file's
// size. Damage anywhere in the file is reported before a refusal of the
// rows taken.

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include <fmt/format.h>

#include "tabula/transfer/codec.h"
#include "tabula/transfer/output_file.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer {

using namespace detail;

namespace {

void appendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void appendJsonText(std::string& out, std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii)
    appendJsonString(out, text);
  else
    appendJsonString(out, wellFormedUtf8(text));
}

void appendJsonValue(std::string& out, const Value& v, const FieldSpec& f) {
  if (v.isNull() || v.isBlank()) {
    out += "null";
    return;
  }
  switch (v.type()) {
    case ValueType::Null: out += "null"; return;
    case ValueType::Character:
      appendJsonText(out, f.type == 'C' ? trimRight(v.text()) : std::string_view(v.text()));
      return;
    case ValueType::Numeric:
      if (!std::isfinite(v.num())) {
        out += "null";
        return;
      }
      appendNumber(out, v.num(), f);
      return;
    case ValueType::Date:
      if (v.dateValue().isEmpty()) {
        out += "null";
        return;
      }
      out += '"';
      appendDate(out, v.dateValue(), false);
      out += '"';
      return;
    case ValueType::DateTime:
      if (v.dateTimeValue().isEmpty()) {
        out += "null";
        return;
      }
      out += '"';
      appendDateTime(out, v.dateTimeValue(), true, false);
      out += '"';
      return;
    case ValueType::Logical: out += v.boolean() ? "true" : "false"; return;
    case ValueType::Binary:
      out += '"';
      appendHex(out, v.bytes());
      out += '"';
      return;
  }
}

// A failure met while converting an object inside the streaming parse; it
// abandons the parse and is reported as it is.
struct RowFailure {
  Status status;
};

class ObjectConverter {
 public:
  explicit ObjectConverter(const std::vector<FieldSpec>& fields) : m_fields(fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) m_byName.emplace(upper(fields[i].name), i);
  }

  // The row of the object, or the problem (without file and place).
  Result<Row> convert(const nlohmann::json& object) const {
    Row row;
    row.reserve(m_fields.size());
    for (const FieldSpec& f : m_fields) row.push_back(blankValue(f));
    for (auto it = object.begin(); it != object.end(); ++it) {
      auto field = m_byName.find(upper(it.key()));
      if (field == m_byName.end()) continue;
      auto v = valueOf(*it, m_fields[field->second]);
      if (!v) return v.status();
      row[field->second] = std::move(*v);
    }
    return row;
  }

 private:
  static Result<Value> valueOf(const nlohmann::json& j, const FieldSpec& f) {
    using T = nlohmann::json::value_t;
    switch (j.type()) {
      case T::null:
      case T::discarded: return blankValue(f);
      case T::boolean:
        if (f.type == 'L') return Value::logical(j.get<bool>());
        if (isNumericType(f.type)) return valueFromNumber(j.get<bool>() ? 1 : 0, f);
        return parseValue(j.get<bool>() ? "true" : "false", f);
      case T::number_integer:
      case T::number_unsigned:
      case T::number_float: {
        if (isNumericType(f.type) || f.type == 'L') return valueFromNumber(j.get<double>(), f);
        std::string text = j.type() == T::number_float ? fmt::format("{}", j.get<double>()) : j.dump();
        return parseValue(text, f);
      }
      case T::string: return parseValue(j.get_ref<const std::string&>(), f);
      case T::object:
      case T::array:
      case T::binary:
        if (f.type == 'C' || f.type == 'V' || f.type == 'M') return parseValue(j.dump(), f);
        return Status::error(ErrorCode::Type,
                             fmt::format("field {}: a JSON {} is not a value of the field", f.name,
                                         j.is_array() ? "array" : "object"));
    }
    return blankValue(f);
  }

  const std::vector<FieldSpec>& m_fields;
  std::map<std::string, std::size_t> m_byName;
};

Status notJson(const std::string& path, const std::string& why) {
  return Status::error(ErrorCode::Corrupt, fmt::format("File {} is not valid JSON: {}.", path, why));
}

// nlohmann's messages begin with their own tag: "[json.exception.parse_error.101] ".
std::string parseProblem(const std::exception& e) {
  std::string what = e.what();
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  while (!what.empty() && (what.back() == '.' || what.back() == ' ')) what.pop_back();
  return what;
}

}  // namespace

Result<CopyReport> writeJson(RowSource& source, const std::string& path, bool lines) {
  const auto& fields = source.fields();
  auto file = OutputFile::create(path);
  if (!file) return file.status();
  OutputFile& out = **file;
  std::string& buf = out.buffer();
  std::vector<std::string> keys;
  for (const FieldSpec& f : fields) {
    std::string k;
    appendJsonText(k, f.name);
    k += ':';
    keys.push_back(std::move(k));
  }
  if (!lines) buf += '[';
  CopyReport report;
  Status written = writeEachRow(source, out, report.rows, [&](const Row& row) {
    if (!lines) buf += report.rows ? ",\n" : "\n";
    buf += '{';
    for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i) {
      if (i) buf += ',';
      buf += keys[i];
      appendJsonValue(buf, row[i], fields[i]);
    }
    buf += '}';
    if (lines) buf += '\n';
  });
  if (!written) return written;
  if (!lines) buf += report.rows ? "\n]\n" : "]\n";
  if (Status s = out.commit(); !s) return s;
  return report;
}

// Deeper nesting than any real file holds; the values are written out and
// dropped by recursion, which such a depth would take past the stack.
constexpr int kMaxJsonDepth = 512;

Result<std::vector<Row>> readJson(const std::vector<FieldSpec>& fields, const std::string& path,
                                  bool lines) {
  return allRows([&](const TakeRows& take) { return readJson(fields, path, lines, take); });
}

Status readJson(const std::vector<FieldSpec>& fields, const std::string& path, bool lines,
                const TakeRows& take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ioFailure(path, "read", errno ? errno : ENOENT);
  ObjectConverter converter(fields);
  RowBlocks rows(take, true);
  if (lines) {
    std::string line;
    std::int64_t number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      bool tooDeep = false;
      auto onLineEvent = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        using E = nlohmann::json::parse_event_t;
        if ((event == E::object_start || event == E::array_start) && depth >= kMaxJsonDepth) tooDeep = true;
        return !tooDeep;
      };
      nlohmann::json j = nlohmann::json::parse(line, onLineEvent, false);
      if (tooDeep) return malformed(path, number, "the value is nested too deeply");
      if (j.is_discarded()) return malformed(path, number, "the line is not valid JSON");
      if (!j.is_object()) return malformed(path, number, "the line holds no JSON object");
      auto row = converter.convert(j);
      if (!row) return malformed(path, number, row.status().message());
      if (Status s = rows.add(std::move(*row)); !s) return s;
    }
    if (in.bad()) return ioFailure(path, "read", errno ? errno : EIO);
    return rows.flush();
  }

  // Each element of the top array is converted when it is whole and then
  // dropped from the parse, so the file's size does not become memory.
  bool topIsArray = false;
  std::int64_t object = 0;
  auto onEvent = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (depth == 0 && event == E::array_start) topIsArray = true;
    if ((event == E::object_start || event == E::array_start) && depth >= kMaxJsonDepth)
      throw RowFailure{Status::error(ErrorCode::Corrupt, fmt::format("File {}, object {}: the value is nested too deeply.",
                                                                     path, object + 1))};
    if (depth == 0 && (event == E::object_start || event == E::value) && !topIsArray)
      throw RowFailure{Status::error(ErrorCode::Corrupt,
                                     fmt::format("File {} holds no array of objects.", path))};
    if (depth != 1) return true;
    if (event == E::object_end || event == E::value || event == E::array_end) {
      ++object;
      if (!parsed.is_object())
        throw RowFailure{Status::error(
            ErrorCode::Corrupt, fmt::format("File {}, object {}: the element is not an object.", path, object))};
      auto row = converter.convert(parsed);
      if (!row)
        throw RowFailure{Status::error(ErrorCode::Corrupt, fmt::format("File {}, object {}: {}.", path,
                                                                       object, row.status().message()))};
      if (Status s = rows.add(std::move(*row)); !s) throw RowFailure{s};
      return false;
    }
    return true;
  };
  try {
    // A byte-order mark is no part of JSON but some tools write one.
    if (in.peek() == 0xEF) {
      char bom[3];
      in.read(bom, 3);
      if (std::string_view(bom, 3) != "\xEF\xBB\xBF") {
        in.clear();
        in.seekg(0);
      }
    }
    nlohmann::json top = nlohmann::json::parse(in, onEvent, true, false);
    (void)top;  // holds nothing: every element was taken
  } catch (const RowFailure& failure) {
    return failure.status;
  } catch (const nlohmann::json::exception& e) {
    return notJson(path, parseProblem(e));
  }
  if (!topIsArray) return Status::error(ErrorCode::Corrupt, fmt::format("File {} holds no array of objects.", path));
  return rows.flush();
}

}  // namespace tabula::transfer
