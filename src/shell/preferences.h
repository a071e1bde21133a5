#pragma once
// The preferences file "Quillmoss_Preferences.Dbf": a native table of key
// rows (varname C30, charshort C30, numeric N15.3, charlong memo, tag
// varname) that keeps the environment settings, the presentation flags, the
// directories, the editing windows' histories, positions and fonts and the
// background colour between runs.
//
// Saving writes the complete new table, memo and index beside the file and
// moves them in as one unit (tabula/table/file_commit.h), so that a failure
// or a killed run leaves the old file as it was. The memo is binary (no
// code-page translation): the long texts are kept in UTF-8 whatever they
// hold. A font name longer than charshort, or one the code page cannot hold,
// is also kept whole in the memo of its row.
//
// Loading reads the whole file first and refuses it as a unit (nothing
// applied) when it is no table, has another structure, a damaged header or
// memo or a value it cannot decode; a missing or damaged index only means
// the keys are found by scanning the rows. Every value is checked against
// what its setting accepts and applied as a value: one that fails leaves its
// setting as it was. Single-threaded.

#include <optional>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "tabula/core/result.h"

namespace shell {

inline constexpr const char* kPreferencesFile = "Quillmoss_Preferences.Dbf";
inline constexpr const char* kPreferencesAlias = "quillmoss_preferences";

// Which value column a key uses.
enum class PreferenceColumn { Short, Number, Long };

struct PreferenceKey {
  const char* key;  // in the program's case; lower-cased for storing
  PreferenceColumn column;
};

// The 54 keys in the order a save writes them.
const std::vector<PreferenceKey>& preferenceKeys();

// One row of the file, trimmed.
struct PreferenceRow {
  std::string varname;  // lower case
  std::string charshort;
  double numeric = 0;
  std::string charlong;
};

// The rows a save writes for the current globals, environment and main
// window (glastuseddir as it stands).
std::vector<PreferenceRow> currentPreferenceRows();

// The text of a command history as the file keeps it: the password of
// every SQLCONNECT(dsn, user, "password") and every PWD= or PASSWORD= value
// of a connection string replaced by "****"; everything else as it is.
std::string maskPasswords(const std::string& text);

// Writes the file at `path` from `rows` (beside it first, then moved in).
// The old files are untouched on failure.
tabula::Status writePreferencesFile(const std::string& path, const std::vector<PreferenceRow>& rows);

// The open preferences table and the rows read from it (openpreferences).
class PreferencesFile {
 public:
  // Opens `path` exclusively and checks its structure: exactly the four
  // fields by name (any case), type, width and decimals.
  static tabula::Result<PreferencesFile> open(const std::string& path);
  PreferencesFile(PreferencesFile&&) noexcept;
  PreferencesFile& operator=(PreferencesFile&&) noexcept;
  ~PreferencesFile();

  // Reads every row (deleted ones skipped); fails for a damaged header or
  // memo or a value that cannot be decoded.
  tabula::Status readRows();
  // locatepreference: the row of `key` (lower-cased, trimmed, padded to 30),
  // through the tag when it is usable, else by scanning the rows read.
  std::optional<PreferenceRow> locatepreference(const std::string& key);
  // Whether the varname tag serves the look-ups.
  bool indexUsable() const { return m_indexUsable; }
  void close();

 private:
  PreferencesFile();
  struct Impl;
  Impl* m_impl = nullptr;
  bool m_indexUsable = false;
};

// openpreferences: true when the file at `path` opens exclusively with the
// right structure (it is closed again).
bool openpreferences(const std::string& path);

// insertpreference: appends one row: the key lower-cased and trimmed, both
// texts trimmed.
void insertpreference(std::vector<PreferenceRow>& rows, const std::string& key, const std::string& shortText,
                      double number, const std::string& longText);

// savepreferences: asks for a directory and writes the file there.
void savepreferences();
// loadpreferences: with showMessages asks for a directory and reports
// success; without, loads silently from gprogramdir (start-up).
void loadpreferences(bool showMessages);

// Loads the file at `path` (already chosen; glastuseddir and the working
// directory set): false, and nothing applied, when it cannot be used.
bool loadPreferencesFrom(const std::string& path);

// Whether a main-window rectangle can be used: at least the main window's
// minimum size (600 wide, 200 high) and, when the screens are known, at
// least 50 by 50 pixels of it on one of them.
bool usableMainWindowRect(const WindowRect& rect, const std::vector<WindowRect>& screens);

// Registers savepreferences and loadpreferences in the dialog table.
void registerPreferencesProcedures();

}  // namespace shell
