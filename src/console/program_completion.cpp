#include "console/program_completion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "tabula/table/table.h"

namespace console {

namespace {

namespace fs = std::filesystem;

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isTableFile(const fs::path& p) { return lowerAscii(p.extension().string()) == ".dbf"; }

// The tables of the directories: name (as the file spells it) -> path; the
// first directory's table wins.
std::map<std::string, std::string> tablesIn(const std::vector<std::string>& directories) {
  std::map<std::string, std::string> out;  // by lower-case name
  std::error_code ec;
  for (const std::string& dir : directories) {
    if (dir.empty()) continue;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!isTableFile(it->path())) continue;
      const std::string stem = it->path().stem().string();
      out.emplace(lowerAscii(stem), it->path().string());
    }
  }
  return out;
}

std::vector<std::string> fieldsOf(const std::string& path) {
  tabula::table::OpenOptions options;
  options.readOnly = true;
  options.openIndex = false;
  auto t = tabula::table::Table::open(path, options);
  std::vector<std::string> out;
  if (!t) return out;
  for (int i = 0; i < (*t)->fieldCount(); ++i) {
    const auto& f = (*t)->fields()[static_cast<std::size_t>(i)];
    if (f.system()) continue;
    std::string name = (*t)->longFieldName(i);
    out.push_back(name.empty() ? f.name : name);
  }
  (void)(*t)->close();
  return out;
}

// The tables the program opens: USE name [ALIAS a] -> alias (lower case) -> table name.
std::map<std::string, std::string> usedTables(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  auto word = [&](std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t b = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(b, at - b);
  };
  while (i < text.size()) {
    std::size_t lineEnd = text.find('\n', i);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::size_t at = i;
    if (lowerAscii(word(at)) == "use" && at <= lineEnd) {
      std::string table = word(at);
      if (!table.empty() && at <= lineEnd) {
        fs::path p(table);
        std::string name = p.stem().string();
        std::string alias = name;
        for (;;) {
          std::size_t before = at;
          std::string w = word(at);
          if (w.empty() || at > lineEnd) {
            at = before;
            break;
          }
          if (lowerAscii(w) == "alias") {
            std::string a = word(at);
            if (!a.empty() && at <= lineEnd) alias = a;
            break;
          }
        }
        out[lowerAscii(alias)] = name;
      }
    }
    i = lineEnd + 1;
  }
  return out;
}

}  // namespace

shell::Completions programCompletions(const std::string& text, std::size_t caret,
                                      const std::vector<std::string>& directories) {
  shell::Completions out;
  out.context = shell::completionAt(text, caret);
  const auto& ctx = out.context;
  // Offering after two letters reads the directory on each keystroke; the
  // list shows only when a word is long enough, and fields only when asked.
  const auto tables = tablesIn(directories);
  const auto used = usedTables(text);
  auto tablePath = [&](const std::string& name) -> std::string {
    std::string key = lowerAscii(name);
    if (auto u = used.find(key); u != used.end()) key = lowerAscii(u->second);
    auto t = tables.find(key);
    return t == tables.end() ? std::string() : t->second;
  };
  if (!ctx.qualifier.empty()) {
    const std::string path = tablePath(ctx.qualifier);
    if (path.empty()) return out;
    for (const std::string& f : fieldsOf(path))
      if (shell::startsWithNoCase(f, ctx.prefix)) out.names.push_back(f);
    return out;
  }
  std::set<std::string> seen;
  for (const auto& [key, path] : tables) {
    const std::string name = fs::path(path).stem().string();
    if (shell::startsWithNoCase(name, ctx.prefix) && seen.insert(lowerAscii(name)).second) out.names.push_back(name);
  }
  std::set<std::string> opened;
  for (const auto& [alias, name] : used) opened.insert(lowerAscii(name));
  for (const std::string& name : opened) {
    const std::string path = tablePath(name);
    if (path.empty()) continue;
    for (const std::string& f : fieldsOf(path))
      if (shell::startsWithNoCase(f, ctx.prefix) && seen.insert(lowerAscii(f)).second) out.names.push_back(f);
  }
  return out;
}

}  // namespace console
