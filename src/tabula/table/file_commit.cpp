#include "tabula/table/file_commit.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tabula/table/storage.h"
#include "tabula/table/table.h"

namespace tabula::table {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkerHeader = "commit 1\n";
constexpr std::string_view kStaged = ".new";

// A marker lists each move as a kind letter (S staged, B backup) and two
// length-prefixed names ("S12:/a/b/t.dbf\n..."), so that no byte of a file
// name can break it, and ends with "end".
std::string encodeMarker(const std::vector<FileMove>& moves) {
  std::string text(kMarkerHeader);
  auto put = [&](const std::string& s) {
    text += std::to_string(s.size());
    text += ':';
    text += s;
    text += '\n';
  };
  for (const auto& m : moves) {
    text += m.staged ? 'S' : 'B';
    put(m.from);
    put(m.to);
  }
  text += "end\n";
  return text;
}

bool decodeMarker(const std::string& text, std::vector<FileMove>& moves) {
  moves.clear();
  if (text.compare(0, kMarkerHeader.size(), kMarkerHeader) != 0) {
    // The first form: "from\nto\n" pairs.
    std::istringstream in(text);
    std::string from, to;
    while (std::getline(in, from) && std::getline(in, to))
      moves.push_back({from, to, from.size() > kStaged.size() && from.rfind(kStaged) == from.size() - kStaged.size()});
    return !moves.empty();
  }
  std::size_t pos = kMarkerHeader.size();
  auto get = [&](std::string& out) {
    std::size_t colon = text.find(':', pos);
    if (colon == std::string::npos || colon == pos || colon - pos > 6) return false;
    std::size_t n = 0;
    for (std::size_t i = pos; i < colon; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      n = n * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (colon + 1 + n + 1 > text.size() || text[colon + 1 + n] != '\n') return false;
    out.assign(text, colon + 1, n);
    pos = colon + 1 + n + 1;
    return true;
  };
  while (pos < text.size()) {
    if (text.compare(pos, std::string::npos, "end\n") == 0) return true;
    FileMove m;
    if (text[pos] != 'S' && text[pos] != 'B') return false;
    m.staged = text[pos++] == 'S';
    if (!get(m.from) || !get(m.to)) return false;
    moves.push_back(std::move(m));
  }
  return false;  // no end: not a marker this program finished writing
}

// Makes the moves not yet made. Staged files are only ever renamed away, so
// the last staged file that is gone shows how far the commit came: every
// move up to it was made. Later moves are made when their file is there.
void replay(const std::vector<FileMove>& moves) {
  std::size_t done = 0;
  for (std::size_t i = moves.size(); i > 0; --i) {
    if (moves[i - 1].staged && !fileExists(moves[i - 1].from)) {
      done = i;
      break;
    }
  }
  for (std::size_t i = done; i < moves.size(); ++i) {
    const FileMove& m = moves[i];
    if (!fileExists(m.from)) continue;
    if (m.to.empty())
      (void)removeFile(m.from);
    else
      (void)renameFile(m.from, m.to);
  }
}

std::vector<std::string> stagedCompanions(const std::string& tablePath) {
  std::vector<std::string> out{stagedName(tablePath)};
  for (const char* ext : {".fpt", ".FPT", ".dbt", ".DBT", ".cdx", ".CDX"}) {
    fs::path p(tablePath);
    p.replace_extension(ext);
    out.push_back(stagedName(p.string()));
    // An index rebuilt by an earlier version of this program.
    if (ext[1] == 'c' || ext[1] == 'C') out.push_back(p.string() + ".tmp");
  }
  // The companions as this table names them (Mixed.Dbf: Mixed.Fpt).
  for (const char* ext : {"fpt", "dbt", "cdx"}) out.push_back(stagedName(companionPath(tablePath, ext)));
  out.push_back(stagedName(commitMarkerName(tablePath)));
  return out;
}

bool isHexName(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// Scratch tables of this table's name that their writer left behind (a
// writer holds its scratch table exclusively while it writes).
void removeAbandonedScratch(const std::string& tablePath) {
  fs::path p(tablePath);
  const std::string stem = p.stem().string();
  const std::string ext = ".tmp" + p.extension().string();
  const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != stem.size() + 1 + 8 + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.' || name.compare(stem.size() + 9, std::string::npos, ext) != 0 ||
        !isHexName(std::string_view(name).substr(stem.size() + 1, 8)))
      continue;
    found.push_back((dir / name).string());
  }
  for (const auto& scratch : found) {
    {
      auto held = DiskStorage::open(scratch, false);
      if (!held || !(*held)->tryLock(kLockOpenMode, 1, false)) continue;
    }
    for (const char* companion : {"fpt", "cdx"}) {
      // Whatever the case the companion was given.
      bool exists = false;
      const std::string q = companionPath(scratch, companion, &exists);
      if (exists) (void)removeFile(q);
    }
    (void)removeFile(scratch);
  }
}

std::string scratchName(const std::string& path) {
  std::random_device rd;
  fs::path p(path);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(rd()));
  return (p.parent_path() / (p.stem().string() + "." + hex + ".tmp" + p.extension().string())).string();
}

std::function<void(int step)>& commitStepHookForTesting() {
  static std::function<void(int)> hook;
  return hook;
}

std::string stagedName(const std::string& path) { return path + std::string(kStaged); }

std::string commitMarkerName(const std::string& tablePath) { return tablePath + ".commit"; }

Status commitFiles(const std::string& tablePath, const std::vector<FileMove>& moves,
                   const std::function<void(int step)>& onStep) {
  auto step = [&](int n) {
    if (onStep) onStep(n);
    if (commitStepHookForTesting()) commitStepHookForTesting()(n);
  };
  const std::string marker = commitMarkerName(tablePath);
  const std::string markerStaged = stagedName(marker);
  {
    const std::string text = encodeMarker(moves);
    auto m = DiskStorage::create(markerStaged, true);
    if (!m) return m.status();
    Status s = (*m)->write(0, text.data(), text.size());
    if (s) s = (*m)->sync();
    if (!s) {
      m->reset();
      (void)removeFile(markerStaged);
      return s;
    }
  }
  step(0);
  if (auto s = renameFile(markerStaged, marker); !s) {
    (void)removeFile(markerStaged);
    return s;
  }
  // From here on the commit is decided: the next open finishes it whatever
  // happens to this process.
  if (auto s = syncDirectoryOf(marker); !s) return s;
  step(1);
  int n = 2;
  for (const auto& m : moves) {
    Status s;
    if (m.to.empty()) {
      if (fileExists(m.from)) s = removeFile(m.from);
    } else if (fileExists(m.from)) {
      s = renameFile(m.from, m.to);
    }
    if (!s) {
      // The marker stays: the next open completes the commit.
      return s;
    }
    step(n++);
  }
  if (auto s = syncDirectoryOf(marker); !s) return s;
  (void)removeFile(marker);
  (void)syncDirectoryOf(marker);
  step(n);
  return Status::ok();
}

void recoverCommit(const std::string& tablePath) {
  const std::string marker = commitMarkerName(tablePath);
  if (fileExists(marker)) {
    std::ifstream in(marker, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::vector<FileMove> moves;
    if (decodeMarker(text.str(), moves)) {
      replay(moves);
      (void)syncDirectoryOf(marker);
      (void)removeFile(marker);
    } else {
      // Only a marker written whole is ever put in place; one that cannot be
      // read decides nothing, and the old files stay the table.
      (void)removeFile(marker);
    }
  }
  for (const auto& p : stagedCompanions(tablePath))
    if (fileExists(p)) (void)removeFile(p);
  removeAbandonedScratch(tablePath);
  (void)syncDirectoryOf(tablePath);
}

}  // namespace tabula::table
