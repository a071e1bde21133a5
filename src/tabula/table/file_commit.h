#pragma once
// Replacing a table's files (table, memo, index) as one unit.
//
// A rewrite writes every new file beside the old one under its staged name
// (stagedName(): the final name and ".new") and flushes it. Then
//   1. the commit marker (commitMarkerName(): the table's name and
//      ".commit") is written whole under a name of its own, flushed and
//      renamed into place, so that a marker that exists is complete;
//   2. the moves it lists are made in order: the old files that are kept
//      go to their backup names first, then the staged files take the
//      places of the old ones, then files no longer wanted are removed;
//   3. the marker is removed.
// recoverCommit() runs before a table is opened: with a marker it makes the
// moves that are not yet made (a commit killed half way ends complete);
// without one it removes the staged files a killed rewrite left (the old
// files are still the table). Either way the table, its memo and its index
// that open belong to one state, and no staged file remains.
// Thread-safety: single-threaded; the table is held exclusively meanwhile.

#include <functional>
#include <string>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::table {

struct FileMove {
  std::string from;
  std::string to;  // empty: remove `from`
  // `from` is a new file, only ever renamed away (false for an old file
  // moved to its backup name).
  bool staged = true;
};

std::string stagedName(const std::string& path);
std::string commitMarkerName(const std::string& tablePath);
// A name beside `path` for a whole new table written before it replaces
// the one at `path` (NAME.<8 hex digits>.tmp.EXT); its companions follow
// it. recoverCommit() removes such tables that no process holds open.
std::string scratchName(const std::string& path);

// Makes `moves` for the table at `tablePath` through its marker. `onStep`
// (may be empty) is called before the marker (0), after it (1), after each
// move (2, 3, ...) and after the marker is gone.
Status commitFiles(const std::string& tablePath, const std::vector<FileMove>& moves,
                   const std::function<void(int step)>& onStep = {});

// Test hook: when set, called at each step of every commit in this process
// (after the commit's own `onStep`); a test may kill the process there.
std::function<void(int step)>& commitStepHookForTesting();

// Completes or rolls back an interrupted commit of the table at `tablePath`
// (see above). Staged names looked for: the table's, and those of its memo
// and index files with extensions fpt, dbt and cdx in either case, and
// scratch tables of its name that no process holds.
void recoverCommit(const std::string& tablePath);
// Removes the scratch tables of `tablePath`'s name that no process holds.
void removeAbandonedScratch(const std::string& tablePath);

}  // namespace tabula::table
