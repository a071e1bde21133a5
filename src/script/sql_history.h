#pragma once
// The statements executed in the SQL command window, kept between runs of
// the program, and the small window that finds one again (frmSqlHistory).
//
// The history is the native table "Quillmoss_SqlHistory.Dbf" beside the
// preferences (in the program directory): one row a statement, oldest
// first, with the connection's name, the time it ran and the rows it
// returned or changed (blank when it failed). Passwords in the statement
// are masked as in the command history (shell::maskPasswords), and so are
// those of the servers' own statements (PASSWORD 'x', IDENTIFIED BY x), before they
// reach the file. Each addition reads the file again, so that two windows
// (or two programs) add to one history, and writes the whole table beside
// it, moved in with its memo as one unit: a failed or killed write leaves
// the old history. At most `keep` rows are kept, the oldest going first;
// the number is a setting of the window ("SqlHistoryKeep" in the
// preferences), 1,000 unless the person changes it.
// Single-threaded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/core/result.h"
#include "tabula/core/value.h"

namespace script {

inline constexpr const char* kSqlHistoryFile = "Quillmoss_SqlHistory.Dbf";
inline constexpr int kSqlHistoryKeepDefault = 1000;
inline constexpr int kSqlHistoryKeepMax = 100000;

struct SqlHistoryEntry {
  std::string connection;
  tabula::DateTime executed;
  std::int64_t rows = -1;  // -1: the statement failed
  std::string statement;
};

class SqlHistory {
 public:
  explicit SqlHistory(std::string path) : m_path(std::move(path)) {}
  // The history of this program: kSqlHistoryFile in the program directory.
  static SqlHistory ofProgram();

  const std::string& path() const { return m_path; }
  // Oldest first; a history never written is empty.
  tabula::Result<std::vector<SqlHistoryEntry>> load() const;
  // Adds the entry (its statement masked) and keeps the newest `keep` rows.
  tabula::Status add(SqlHistoryEntry entry, int keep);
  // Keeps only the newest `keep` rows.
  tabula::Status trim(int keep);

 private:
  tabula::Status write(const std::vector<SqlHistoryEntry>& entries) const;
  std::string m_path;
};

// The entries whose statement or connection holds every blank-separated word
// of `filter` (case ignored), newest first.
std::vector<SqlHistoryEntry> matchingEntries(const std::vector<SqlHistoryEntry>& entries,
                                             const std::string& filter);

// "2027-01-04 10:15:02  QuillmossDemo  12 rows" as the list shows an entry.
std::string entryHeading(const SqlHistoryEntry& entry);

// frmSqlHistory: a filter box, the list of matching statements (newest
// first) and the number of statements kept. A double click (or OK) on an
// entry chooses its statement and closes the window; OK keeps a changed
// number of statements kept, Exit leaves it as it was.
class SqlHistoryList : public shell::FormModel {
 public:
  explicit SqlHistoryList(std::vector<SqlHistoryEntry> entries);

  std::string txtfilter;
  std::vector<SqlHistoryEntry> shown;  // what the list holds, newest first
  int lsthistory = 0;                  // the selected row, 0-based; -1 for none
  int spnkeep = kSqlHistoryKeepDefault;
  std::optional<std::string> chosen;   // the statement chosen, once chosen
  bool accepted = false;               // closed with OK (or a double click)

  shell::FormHeights heights() const override { return {}; }
  void txtfilterChange(const std::string& text);
  void lsthistoryDblClick(int row);
  void cmdok();

 private:
  std::vector<SqlHistoryEntry> m_entries;
};

// Shows the history of this program; the statement chosen, if any. The
// number kept, when the person changed it, is stored and applied.
std::optional<std::string> choosefromsqlhistory();

}  // namespace script
