#include "tabula/lang/program_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tabula/lang/source.h"
#include "tabula/os/os.h"

// Compiled files (.tbc) hold the source they were compiled from, checked:
//
//   "QMTBC\x1a" (6 bytes), format version (u32), flags (u32, 0)
//   source size in bytes (u64), FNV-1a 64 hash of the source (u64)
//   statement count (u32), then each statement's line number (u32)
//   source length (u64) and the source (UTF-8)
//
// All numbers little-endian. Reading one checks every byte: the magic, the
// format version (1 up to ours), the flags (0), every length, the hash and
// that the source compiles again to the same line table, so a damaged or
// edited file is refused instead of running something else.
//
// Applications (.app) are a list of modules:
//
//   "QMAPP\x1a" (6 bytes), format version (u32, 2), module count (u32)
//   each module: name length (u32), name (its file's root, upper case),
//                compiled file length (u64), its compiled file as above
//   FNV-1a 64 hash of every byte before it (u64)
//
// The application's hash covers the modules' names too: a renamed module
// would make DO of its name run a program file from the disk instead. The
// names of the later modules must be procedure names.
//
// The first module runs; the others become procedures of their names, with
// their own procedures beside them.

namespace tabula::lang {

namespace {

namespace fs = std::filesystem;

constexpr char kTbcMagic[] = "QMTBC\x1a";
constexpr char kAppMagic[] = "QMAPP\x1a";
constexpr std::size_t kMagicSize = 6;
constexpr std::uint32_t kTbcVersion = 1;
constexpr std::uint32_t kAppVersion = 2;

// The bytes are taken as unsigned char so that values above 0x7f are not sign-extended before the
// XOR; otherwise the hash would depend on the platform's char. The multiplication wraps modulo
// 2^64 by design, and empty input gives the starting value.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 is written as 04
// 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads little-endian numbers and byte runs, noting when it runs short.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
  // Once a read runs short this stays false, even if a later, smaller read succeeds. Callers can
  // therefore make several reads in a row and test once, before using the values.
  bool ok() const { return m_ok; }
  std::size_t left() const { return m_bytes.size() - m_pos; }
  std::uint64_t number(int size) {
    // A short read returns 0 and leaves the position where it was. The size may be at most 8, the
    // width of the result.
    if (left() < static_cast<std::size_t>(size)) {
      m_ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_bytes[m_pos + i])) << (8 * i);
    m_pos += size;
    return v;
  }
  std::string_view bytes(std::uint64_t n) {
    // Compares with what is left instead of adding n to the position, so a huge 64-bit length from
    // a damaged file cannot wrap around and pass. The view returned points into the caller's
    // buffer and is valid only as long as that is.
    if (left() < n) {
      m_ok = false;
      return {};
    }
    std::string_view s = m_bytes.substr(m_pos, n);
    m_pos += n;
    return s;
  }

 private:
  std::string_view m_bytes;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

// Only the last extension goes: "/p/report.prg" gives "/p/report", and "a.b.prg" gives "a.b".
std::string rootOf(const std::string& path) {
  fs::path p(path);
  p.replace_extension();
  return p.string();
}

// The result keeps its dot, so "X.APP" gives ".app"; a path without an extension gives an empty
// string, which loadProgram() treats as source.
std::string extensionLower(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The error_code overload does not throw on a file system error, and a file that is not there
// counts as done.
void removeQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

Result<std::string> readSource(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    return Status::error(ErrorCode::NotFound, fmt::format("File '{}' does not exist.", path));
  auto bytes = os::readWholeFile(path);
  if (!bytes) return bytes.status();
  return decodeSource(*bytes);
}

// `program` must come from compiling exactly this `source`, since readCompiled() compiles the text
// again and compares the line of every statement. The source size is written twice, in the header
// and just before the text, and the reader requires both to agree.
std::string compiledBytes(const std::string& source, const CompiledProgram& program) {
  std::string out(kTbcMagic, kMagicSize);
  putU32(out, kTbcVersion);
  putU32(out, 0);
  putU64(out, source.size());
  putU64(out, fnv1a(source));
  putU32(out, static_cast<std::uint32_t>(program.statements.size()));
  for (const Statement& st : program.statements) putU32(out, static_cast<std::uint32_t>(st.line));
  putU64(out, source.size());
  out += source;
  return out;
}

Status damaged(const std::string& path) {
  return Status::error(ErrorCode::Corrupt, fmt::format("File '{}' is not a valid compiled program.", path));
}

// The source a compiled file holds, checked against its size, hash and line table.
Result<std::unique_ptr<CompiledProgram>> readCompiled(std::string_view bytes, const std::string& path) {
  if (bytes.size() < kMagicSize || bytes.substr(0, kMagicSize) != std::string_view(kTbcMagic, kMagicSize))
    return damaged(path);
  Reader r(bytes.substr(kMagicSize));
  const auto version = r.number(4);
  if (r.ok() && version > kTbcVersion)
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("File '{}' was compiled by a newer version of the program; compile it again.", path));
  const auto flags = r.number(4);
  if (!r.ok() || version == 0 || flags != 0) return damaged(path);
  const auto size = r.number(8);
  const auto hash = r.number(8);
  const auto count = r.number(4);
  if (!r.ok() || count > r.left() / 4) return damaged(path);
  std::vector<int> lines(count);
  for (auto& l : lines) l = static_cast<int>(r.number(4));
  const auto length = r.number(8);
  std::string_view source = r.bytes(length);
  if (!r.ok() || r.left() != 0 || length != size || fnv1a(source) != hash) return damaged(path);
  auto program = compileProgram(source);
  if (!program->errors.empty() || program->statements.size() != lines.size()) return damaged(path);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (program->statements[i].line != lines[i]) return damaged(path);
  return program;
}

bool isProcedureName(std::string_view name) {
  return !name.empty() && isNameStart(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.end(), [](char c) { return isNameChar(static_cast<unsigned char>(c)); });
}

// "/p/report.prg" gives "REPORT", the name by which the module can be called as a procedure.
std::string moduleName(const std::string& path) {
  std::string name = fs::path(path).stem().string();
  return upperAscii(name);
}

}  // namespace

// Entries end in CR LF, and the indented source line is left out when the error has none. A
// program without errors gives an empty string.
std::string errorListing(const CompiledProgram& program) {
  std::string out;
  for (const CompileError& e : program.errors) {
    out += fmt::format("Error in line {}: {}\r\n", e.line, e.message);
    if (!e.source.empty()) out += "  " + e.source + "\r\n";
  }
  return out;
}

// A source that fails to compile still returns a value, with `errors` above 0; an error Status
// means that reading or writing failed. Callers have to check both.
Result<CompileFileResult> compileFile(const std::string& sourcePath, const CompileFileOptions& options) {
  auto source = readSource(sourcePath);
  if (!source) return source.status();
  CompileFileResult result;
  const std::string root = rootOf(sourcePath);
  result.compiledFile = options.compiledFile.empty() ? root + ".tbc" : options.compiledFile;
  const std::string errorFile = options.errorFile.empty() ? root + ".err" : options.errorFile;
  auto program = compileProgram(*source);
  if (!program->errors.empty()) {
    result.errors = static_cast<int>(program->errors.size());
    result.errorFile = errorFile;
    // The old compiled file goes before the listing is written, so even if that write fails no
    // outdated program stays behind to be run.
    removeQuietly(result.compiledFile);
    if (Status s = os::writeFileAtomically(errorFile, errorListing(*program)); !s) return s;
    return result;
  }
  if (Status s = os::writeFileAtomically(result.compiledFile, compiledBytes(*source, *program)); !s) return s;
  // Reached only after the compiled file is in place, so a failed write leaves the earlier listing
  // alone.
  removeQuietly(errorFile);
  return result;
}

Status buildApplication(const std::string& appPath, const std::vector<std::string>& sources) {
  if (sources.empty()) return Status::error(ErrorCode::InvalidArgument, "An application needs at least one program.");
  std::string out(kAppMagic, kMagicSize);
  putU32(out, kAppVersion);
  putU32(out, static_cast<std::uint32_t>(sources.size()));
  std::string errors;
  for (const std::string& path : sources) {
    auto source = readSource(path);
    if (!source) return source.status();
    auto program = compileProgram(*source);
    for (const CompileError& e : program->errors)
      errors += fmt::format("{}({}): {}\n", fs::path(path).filename().string(), e.line, e.message);
    const std::string name = moduleName(path);
    // The later modules become procedures of their names.
    if (&path != &sources.front() && !isProcedureName(name))
      return Status::error(ErrorCode::InvalidArgument,
                           fmt::format("{} cannot be a module: its name is not a procedure name.",
                                       fs::path(path).filename().string()));
    const std::string module = compiledBytes(*source, *program);
    putU32(out, static_cast<std::uint32_t>(name.size()));
    out += name;
    putU64(out, module.size());
    out += module;
  }
  if (!errors.empty()) {
    errors.pop_back();
    return Status::error(ErrorCode::Syntax, errors);
  }
  putU64(out, fnv1a(out));
  return os::writeFileAtomically(appPath, out);
}

namespace {
Result<std::unique_ptr<CompiledProgram>> loadProgramFrom(const std::string& path);
}

Result<std::unique_ptr<CompiledProgram>> loadProgram(const std::string& path) {
  auto program = loadProgramFrom(path);
  if (program) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    (*program)->sourcePath = ec ? path : full.lexically_normal().string();
  }
  return program;
}

namespace {
Result<std::unique_ptr<CompiledProgram>> loadProgramFrom(const std::string& path) {
  const std::string ext = extensionLower(path);
  if (ext != ".tbc" && ext != ".app") {
    auto source = readSource(path);
    if (!source) return source.status();
    auto program = compileProgram(*source);
    if (!program->errors.empty()) {
      std::string text = errorListing(*program);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return Status::error(ErrorCode::Syntax, text);
    }
    return program;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    return Status::error(ErrorCode::NotFound, fmt::format("File '{}' does not exist.", path));
  auto bytes = os::readWholeFile(path);
  if (!bytes) return bytes.status();
  if (ext == ".tbc") return readCompiled(*bytes, path);

  std::string_view all = *bytes;
  const Status notAnApplication =
      Status::error(ErrorCode::Corrupt, fmt::format("File '{}' is not a valid application.", path));
  if (all.size() < kMagicSize || all.substr(0, kMagicSize) != std::string_view(kAppMagic, kMagicSize))
    return notAnApplication;
  Reader r(all.substr(kMagicSize));
  const auto version = r.number(4);
  if (r.ok() && version > kAppVersion)
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("File '{}' was built by a newer version of the program; build it again.", path));
  if (r.ok() && version >= 1 && version < kAppVersion)
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("File '{}' was built by an older version of the program; build it again.", path));
  // Every byte is covered by the hash at the end, the modules' names too.
  constexpr std::size_t kHashSize = 8;
  if (!r.ok() || version != kAppVersion || all.size() < kMagicSize + 8 + kHashSize) return notAnApplication;
  {
    Reader h(all.substr(all.size() - kHashSize));
    if (h.number(8) != fnv1a(all.substr(0, all.size() - kHashSize))) return notAnApplication;
  }
  r = Reader(all.substr(kMagicSize + 4, all.size() - kMagicSize - 4 - kHashSize));
  const auto count = r.number(4);
  if (!r.ok() || count == 0) return notAnApplication;
  // One program of all modules: the first module's text, then each other
  // module as a procedure of its name; lines are given back to each module.
  std::string text;
  std::vector<std::pair<int, int>> offsets;  // (first line in `text`, lines before it)
  int linesSoFar = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto nameLength = r.number(4);
    std::string name(r.bytes(nameLength));
    const auto moduleLength = r.number(8);
    std::string_view module = r.bytes(moduleLength);
    if (!r.ok()) return notAnApplication;
    if (i > 0 && !isProcedureName(name)) return notAnApplication;
    auto compiled = readCompiled(module, path);
    if (!compiled) return compiled.status();
    Reader m(module.substr(kMagicSize));
    (void)m.number(4), (void)m.number(4), (void)m.number(8), (void)m.number(8);
    const auto statements = m.number(4);
    (void)m.bytes(statements * 4);
    std::string source(m.bytes(m.number(8)));
    if (i > 0) {
      text += "PROCEDURE " + name + "\n";
      ++linesSoFar;
    }
    offsets.emplace_back(linesSoFar + 1, linesSoFar);
    text += source;
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\n";
    int lines = 0;
    for (std::size_t k = 0; k < source.size(); ++k)
      if (source[k] == '\n' || (source[k] == '\r' && (k + 1 == source.size() || source[k + 1] != '\n'))) ++lines;
    if (!source.empty() && source.back() != '\n' && source.back() != '\r') ++lines;
    linesSoFar += lines;
  }
  if (r.left() != 0) return notAnApplication;
  auto program = compileProgram(text);
  if (!program->errors.empty()) return notAnApplication;
  auto localLine = [&](int line) {
    int base = 0;
    for (const auto& [first, before] : offsets)
      if (line >= first) base = before;
    return line - base;
  };
  for (Statement& st : program->statements) st.line = localLine(st.line);
  for (auto& [name, proc] : program->procedures) proc.line = localLine(proc.line);
  return program;
}
}  // namespace

}  // namespace tabula::lang
