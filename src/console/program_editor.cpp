/*
 * Holds the model of a text editor for programs and scripts, its search helpers and the colouring
 * of single lines. load() decides whether the file's bytes are UTF-8 or Latin-1 and hands UTF-8 to
 * the buffer; writeTo() converts back, so a Latin-1 file stays one. The text lives in the attached
 * view or, without one, in m_plain, and attachView() carries it across. Positions are byte
 * offsets, not character counts. syntaxSpans() stands apart from the editor object: it takes one
 * line and a language and keeps nothing between calls.
 */
#include "console/program_editor.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/utf8.h"
#include "tabula/os/os.h"

namespace console {

namespace fs = std::filesystem;

namespace {

// The editor built last, or null once that one is destroyed; not owned.
ProgramEditor* g_open = nullptr;

// Folds ASCII letters only, one byte for one, so offsets stay the same; accented letters differ by
// case even when case is ignored.
char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes from 0x80 up are parts of longer UTF-8 characters and count as word bytes. A whole-word
// search for "caf" therefore does not stop inside "café".
bool wordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

bool matchesAt(const std::string& text, const std::string& needle, std::size_t at, const FindOptions& o) {
  if (at + needle.size() > text.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const char a = text[at + i];
    const char b = needle[i];
    if (o.matchCase ? a != b : lowered(a) != lowered(b)) return false;
  }
  // Only the bytes next to the match are looked at; the two ends of the text count as word
  // boundaries.
  if (o.wholeWord) {
    if (at > 0 && wordByte(static_cast<unsigned char>(text[at - 1]))) return false;
    const std::size_t end = at + needle.size();
    if (end < text.size() && wordByte(static_cast<unsigned char>(text[end]))) return false;
  }
  return true;
}

// Checks lead bytes and the continuation bytes they call for. An empty string passes, so a new or
// empty file is handled as UTF-8.
bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte tell how many bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >> 4
    // is 14, so two; 0xF0 >> 3 is 30, so three. A continuation byte such as 0x80 in this place
    // fits no case and gives -1.
    int follow = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Also refuses a character cut off by the end: in 5 bytes, a lead at 3 that needs two more
    // would reach index 5.
    if (follow < 0 || i + static_cast<std::size_t>(follow) >= s.size()) return false;
    for (int k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 2) return false;
    i += static_cast<std::size_t>(follow) + 1;
  }
  return true;
}

std::string latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // The Latin-1 codes are the first 256 Unicode code points, so each byte is its own code point.
  for (unsigned char c : s) tabula::appendUtf8(out, c);
  return out;
}

// Characters beyond Latin-1 cannot go back into a Latin-1 file: they become "?".
std::string utf8ToLatin1(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      // 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9, which fits one byte; 0xC5 0x81 gives 0x141, which
      // does not and becomes "?".
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      // Longer characters lie beyond Latin-1. One "?" stands for the whole character, so its
      // continuation bytes are skipped.
      out += '?';
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) >> 6) == 2) ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<std::size_t> findInText(const std::string& text, const std::string& needle, std::size_t from,
                                      const FindOptions& options) {
  // An empty needle is never found. A needle longer than the text must stop here, because the
  // unsigned subtraction for `last` would wrap round.
  if (needle.empty() || needle.size() > text.size()) return std::nullopt;
  from = std::min(from, text.size());
  const std::size_t last = text.size() - needle.size();
  if (!options.backwards) {
    for (std::size_t at = from; at <= last; ++at)
      if (matchesAt(text, needle, at, options)) return at;
    // The second pass tries only starts before `from`, and the minimum keeps it within valid
    // starts. For "abc" in "abcabc" from 5, last is 3: the first loop does not run, the second
    // covers 0 to 3 and returns 0.
    if (options.wrap)
      for (std::size_t at = 0; at < std::min(from, last + 1); ++at)
        if (matchesAt(text, needle, at, options)) return at;
    return std::nullopt;
  }
  // Backwards: the last occurrence that ends at or before `from`.
  if (from >= needle.size()) {
    // The test comes before the decrement, so the loop begins at the minimum itself and ends after
    // 0 without an unsigned wrap. For "abc" in "abcabc" from 5 it begins at min(2, 3) = 2 and
    // returns 0.
    for (std::size_t at = std::min(from - needle.size(), last) + 1; at-- > 0;)
      if (matchesAt(text, needle, at, options)) return at;
  }
  // Starts again from the last possible place and goes over the whole text; places already tried
  // just fail again.
  if (options.wrap)
    for (std::size_t at = last + 1; at-- > 0;)
      if (matchesAt(text, needle, at, options)) return at;
  return std::nullopt;
}

// An empty text has one line, and a final line feed opens another: "a\n" counts as two.
int lineCount(const std::string& text) {
  int n = 1;
  for (char c : text)
    if (c == '\n') ++n;
  return n;
}

std::size_t lineOffset(const std::string& text, int line) {
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return at;
}

void ProgramEditor::PlainBuffer::select(std::size_t start, std::size_t length) {
  // The start is limited first; otherwise the subtraction for the length could wrap round.
  start = std::min(start, m_text.size());
  length = std::min(length, m_text.size() - start);
  m_selectionStart = start;
  m_selectionLength = length;
  m_cursor = start + length;
}

void ProgramEditor::PlainBuffer::replace(std::size_t start, std::size_t length, const std::string& with) {
  start = std::min(start, m_text.size());
  length = std::min(length, m_text.size() - start);
  m_text.replace(start, length, with);
  // The caret ends up behind the inserted text with nothing selected.
  m_cursor = start + with.size();
  m_selectionStart = m_cursor;
  m_selectionLength = 0;
  m_modified = true;
}

ProgramEditor::ProgramEditor(std::string path, EditorLanguage language)
    : FormModel("frmProgramEditor", false), m_path(std::move(path)), m_language(language) {
  ccaption = language == EditorLanguage::Script ? "Edit Script" : "Edit Program";
  g_open = this;
}

ProgramEditor::~ProgramEditor() {
  // An older editor that goes away must not clear the pointer to a newer one.
  if (g_open == this) g_open = nullptr;
}

ProgramEditor* openProgramEditor() { return g_open; }

std::string ProgramEditor::extension() const { return m_language == EditorLanguage::Script ? "sql" : "prg"; }

std::string ProgramEditor::title() const { return ccaption + " - " + m_path; }

// Passes the text and the modified flag to the side that takes over; caret and selection are not
// passed. m_view changes last, so text() and modified() still read the side being left, be it
// m_plain or another view.
void ProgramEditor::attachView(EditorView* view) {
  if (view == m_view) return;
  if (view) {
    view->setText(text());
    view->setModified(modified());
  } else if (m_view) {
    m_plain.setText(m_view->text());
    m_plain.setModified(m_view->modified());
  }
  m_view = view;
}

std::string ProgramEditor::text() const { return m_view ? m_view->text() : m_plain.text(); }

bool ProgramEditor::modified() const { return m_view ? m_view->modified() : m_plain.modified(); }

void ProgramEditor::init() { load(); }

void ProgramEditor::load() {
  std::error_code ec;
  // A path that names no regular file is no error here: the editor starts empty with m_onDisk
  // false.
  m_onDisk = fs::is_regular_file(m_path, ec);
  m_loadError.clear();
  std::string bytes;
  if (m_onDisk) {
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // A stream that could not be opened has its fail bit set but not end of file, which tells an
    // unreadable file from an empty one.
    if (!in && !in.eof()) {
      m_loadError = "File " + m_path + " cannot be read.";
    } else {
      bytes = all.str();
    }
  }
  // Anything that is not valid UTF-8 is taken as Latin-1, where each byte maps to a character, so
  // no file is refused for its encoding. The flag is kept for writeTo().
  m_latin1 = !validUtf8(bytes);
  view().setText(m_latin1 ? latin1ToUtf8(bytes) : bytes);
  // Cleared after setText(), because filling the buffer is not an edit by the user.
  view().setModified(false);
  view().select(0, 0);
  if (!m_loadError.empty()) shell::messageBox(ccaption, m_loadError, shell::MessageIcon::Stop);
}

// Shows its own failure message, so callers just return false. They clear the modified flag only
// after success, so the text still counts as unsaved when the write fails.
bool ProgramEditor::writeTo(const std::string& path) {
  const std::string body = text();
  const tabula::Status s = tabula::os::writeFileAtomically(path, m_latin1 ? utf8ToLatin1(body) : body);
  if (!s) {
    shell::messageBox(ccaption, "File " + path + " could not be saved: " + s.message(), shell::MessageIcon::Stop);
    return false;
  }
  return true;
}

bool ProgramEditor::save() {
  QM_TRACE();
  // After a failed read the window began empty while the file may hold data, so the user must
  // agree before it is replaced.
  if (!m_loadError.empty() &&
      shell::messageBox(ccaption, m_loadError + "\rReplace it with the text of the window?", shell::MessageIcon::Question,
                        shell::MessageButtons::YesNo, 2) != shell::MessageAnswer::Yes)
    return false;
  if (!writeTo(m_path)) return false;
  m_onDisk = true;
  m_loadError.clear();
  view().setModified(false);
  changed();
  return true;
}

bool ProgramEditor::saveAs() {
  QM_TRACE();
  shell::SaveFileSpec spec;
  spec.prompt = "Save As";
  spec.defaultName = fs::path(m_path).filename().string();
  spec.extension = extension();
  spec.startDir = fs::path(m_path).parent_path().string();
  spec.title = "Save As";
  auto chosen = shell::Desktop::current().pickSaveFile(spec);
  if (!chosen) return false;
  fs::path p(*chosen);
  // Added before the existence test, so that the test looks at the name that will be written:
  // "report" is checked as "report.prg", or as "report.sql" for a script.
  if (!p.has_extension()) p += "." + extension();
  std::error_code ec;
  // Another file of that name is replaced only when the user says so, whatever
  // the overwrite setting (the editor runs with it off).
  if (fs::exists(p, ec) && p.string() != m_path &&
      shell::messageBox(ccaption, p.string() + " already exists.\rReplace it?", shell::MessageIcon::Question,
                        shell::MessageButtons::YesNo, 2) != shell::MessageAnswer::Yes)
    return false;
  if (!writeTo(p.string())) return false;
  // The editor moves to the new path only once the write has succeeded; a refused or failed save
  // leaves it on the old file. m_latin1 is not touched, so the new file gets the old one's
  // encoding.
  m_path = p.string();
  m_onDisk = true;
  m_loadError.clear();
  view().setModified(false);
  changed();
  return true;
}

// Returns true when the window is closed or was closed already. Cancel, or Yes followed by a
// failed save, keeps it open; No drops the changes.
bool ProgramEditor::requestClose() {
  QM_TRACE();
  if (released()) return true;
  if (modified()) {
    const shell::MessageAnswer a =
        shell::messageBox(ccaption, "Save changes to " + m_path + "?", shell::MessageIcon::Question,
                          shell::MessageButtons::YesNoCancel, 1);
    if (a == shell::MessageAnswer::Cancel) return false;
    if (a == shell::MessageAnswer::Yes && !save()) return false;
  }
  // Detaching copies the text out of the view, so text() goes on answering from m_plain after the
  // view is gone.
  attachView(nullptr);
  release();
  changed();
  return true;
}

void ProgramEditor::command(EditorCommand c) {
  if (released()) return;
  view().command(c);
}

void ProgramEditor::goToLine(int line) {
  const std::string t = text();
  line = std::max(1, std::min(line, lineCount(t)));
  view().select(lineOffset(t, line), 0);
}

// Records the range beside selecting it in the view: findNext() compares the record with the
// cursor, and replaceNext() checks it against the text.
void ProgramEditor::selectFound(std::size_t start, std::size_t length) {
  selectionStart = start;
  selectionLength = length;
  view().select(start, length);
}

bool ProgramEditor::findNext(const std::string& needle, const FindOptions& options) {
  const std::string t = text();
  std::size_t from = view().cursor();
  // The cursor stands behind the last match, so searching backwards from there would find the same
  // one again. With the second "ab" of "ab ab" selected, the search starts from 3 instead of 5 and
  // reaches 0.
  if (options.backwards && selectionLength > 0 && from == selectionStart + selectionLength) from = selectionStart;
  const auto at = findInText(t, needle, from, options);
  if (!at) {
    shell::messageBox("Find", "Cannot find \"" + needle + "\".", shell::MessageIcon::Information);
    return false;
  }
  selectFound(*at, needle.size());
  return true;
}

bool ProgramEditor::replaceNext(const std::string& needle, const std::string& with, const FindOptions& options) {
  const std::string t = text();
  // Replaces only what an earlier find has selected, so the first call just finds and the next one
  // replaces. The range is compared with the text again because the text may have been edited
  // since.
  if (!needle.empty() && selectionLength == needle.size() && matchesAt(t, needle, selectionStart, options)) {
    view().replace(selectionStart, selectionLength, with);
    // An empty selection behind the new text makes a forward search go on after it rather than
    // inside it.
    selectFound(selectionStart + with.size(), 0);
  }
  return findNext(needle, options);
}

int ProgramEditor::replaceAll(const std::string& needle, const std::string& with, const FindOptions& options) {
  if (needle.empty()) return 0;
  std::string t = text();
  int count = 0;
  // From the end backwards, so that earlier offsets stay valid.
  std::vector<std::size_t> hits;
  // With wrap left on, the collecting loop would come back to the first hit and never end.
  FindOptions forward = options;
  forward.backwards = false;
  forward.wrap = false;
  for (std::size_t at = 0;;) {
    auto hit = findInText(t, needle, at, forward);
    if (!hit) break;
    hits.push_back(*hit);
    // Hits do not overlap: "aa" in "aaa" gives one hit, at 0.
    at = *hit + needle.size();
  }
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    view().replace(*it, needle.size(), with);
    ++count;
  }
  // The first offset still holds, as the replacements were made at it or behind it.
  if (count > 0) selectFound(hits.front(), 0);
  return count;
}

}  // namespace console

namespace console {

namespace {

std::string upperWord(std::string_view w) {
  std::string out(w);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// A digit may continue a name but not begin one, so "A1" is one word while "12" is a number.
bool identByte(unsigned char c) { return identStart(c) || std::isdigit(c); }

// The command language's keywords (upper case); a word of four or more
// letters that begins one of the commands also counts, as the language
// takes commands abbreviated to four letters.
const std::vector<std::string>& programKeywords() {
  static const std::vector<std::string> words = {
      "ACCEPT",  "ALIAS",    "ALL",       "AND",      "APPEND",   "ARRAY",    "AS",        "ASCENDING",
      "AVERAGE", "BLANK",    "BROWSE",    "BY",       "CALCULATE", "CANCEL",  "CASE",      "CATCH",
      "CLEAR",   "CLOSE",    "COPY",      "COUNT",    "CREATE",   "CURSOR",   "DECLARE",   "DEFAULT",
      "DELETE",  "DELETED",  "DESCENDING", "DIMENSION", "DISPLAY", "DO",      "EACH",      "ELSE",
      "ENDCASE", "ENDDO",    "ENDFOR",    "ENDFUNC",  "ENDIF",    "ENDPROC",  "ENDSCAN",   "ENDTEXT",
      "ENDTRY",  "ENDWITH",  "ERASE",     "ERROR",    "EXACT",    "EXCLUSIVE", "EXIT",     "EXTERNAL",
      "FIELDS",  "FINALLY",  "FOR",       "FORM",     "FROM",     "FUNCTION", "GATHER",    "GO",
      "GOTO",    "HIDE",     "IF",        "IIF",      "IN",       "INDEX",    "INSERT",    "INTO",
      "LIKE",    "LIST",     "LOCAL",     "LOCATE",   "LOOP",     "MEMVAR",   "MODIFY",    "NEXT",
      "NOT",     "OFF",      "ON",        "OR",       "ORDER",    "OTHERWISE", "PACK",     "PARAMETERS",
      "PRINTER", "PRIVATE",  "PROCEDURE", "PROMPT",   "PUBLIC",   "QUIT",     "READ",      "RECALL",
      "RECORD",  "REINDEX",  "RELEASE",   "RENAME",   "REPLACE",  "REPORT",   "REST",      "RESTORE",
      "RETRY",   "RETURN",   "RUN",       "SAVE",     "SCAN",     "SCATTER",  "SEEK",      "SELECT",
      "SET",     "SHARED",   "SKIP",      "SORT",     "STEP",     "STORE",    "SUM",       "SUMMARY",
      "TAG",     "TEXT",     "THEN",      "THROW",    "TO",       "TOP",      "TOTAL",     "TRY",
      "UNIQUE",  "UPDATE",   "USE",       "VALUES",   "WAIT",     "WHERE",    "WHILE",     "WINDOW",
      "WITH",    "ZAP",      "NOEJECT",   "NOCONSOLE", "PREVIEW", "HEADING",  "ADDITIVE",  "AGAIN",
      "NOUPDATE", "NOWAIT",  "LPARAMETERS", "BOTTOM", "ENDDEFINE", "DEFINE",  "CLASS",     "EXACTLY"};
  return words;
}

// Looked up only for the word after "@" in a script; the other words of a script go to
// sqlKeywords().
const std::vector<std::string>& scriptCommands() {
  static const std::vector<std::string> words = {
      "ALTCMDPREFIX", "BROWSE",   "CLEARMESSAGE", "CLOSE",      "COPY",      "DEFAULTDIR", "ENDCOMPILE",
      "ENDRUN",       "EXECUTE",  "MESSAGEBOX",   "ON",         "ONERROR",   "OPEN",       "REPORT",
      "RESUMERUN",    "SELECT",   "SENDMESSAGE",  "SET",        "SKIPRUN",   "SLEEP",      "SQLCOMMIT",
      "SQLEXEC",      "SQLROLLBACK", "SQLSETPROP", "SQLTABLES"};
  return words;
}

const std::vector<std::string>& sqlKeywords() {
  static const std::vector<std::string> words = {
      "ADD",    "ALL",     "ALTER",   "AND",     "AS",      "ASC",      "BEGIN",    "BETWEEN", "BY",
      "CASE",   "COMMIT",  "CONSTRAINT", "CREATE", "CROSS", "DATABASE", "DEFAULT",  "DELETE",  "DESC",
      "DISTINCT", "DROP",  "ELSE",    "END",     "EXISTS",  "FOREIGN",  "FROM",     "FULL",    "GRANT",
      "GROUP",  "HAVING",  "IN",      "INDEX",   "INNER",   "INSERT",   "INTO",     "IS",      "JOIN",
      "KEY",    "LEFT",    "LIKE",    "LIMIT",   "NOT",     "NULL",     "ON",       "OR",      "ORDER",
      "OUTER",  "PRIMARY", "PROCEDURE", "REFERENCES", "RIGHT", "ROLLBACK", "SELECT", "SET",    "TABLE",
      "THEN",   "TOP",     "TRUNCATE", "UNION",  "UNIQUE",  "UPDATE",   "VALUES",   "VIEW",    "WHEN",
      "WHERE",  "WITH",    "PROMPT",  "ROWS",    "TO",      "PLAY",     "USING",    "EXEC",    "COUNT",
      "SUM",    "AVG",     "MIN",     "MAX"};
  return words;
}

bool isKeyword(const std::string& upper, const std::vector<std::string>& words, bool abbreviations) {
  for (const std::string& w : words) {
    if (w == upper) return true;
    // "REPL" begins "REPLACE" and counts, "REP" is too short, and "REPLX" begins nothing. Which
    // command is meant does not matter, as only yes or no is returned.
    if (abbreviations && upper.size() >= 4 && w.size() > upper.size() && w.compare(0, upper.size(), upper) == 0)
      return true;
  }
  return false;
}

}  // namespace

// Goes through the line once, from left to right, so the spans come in order and do not overlap;
// text without a span is plain. Nothing carries over to the next line, so an unclosed string
// simply ends with its line.
std::vector<SyntaxSpan> syntaxSpans(std::string_view line, EditorLanguage language) {
  std::vector<SyntaxSpan> spans;
  const bool script = language == EditorLanguage::Script;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // Kept for the bracket test below: a "[" that begins the line's text cannot be a subscript.
  const std::size_t first = i;
  // Whole-line comments.
  if (i < line.size() && line[i] == '*') {
    spans.push_back({i, line.size() - i, SyntaxKind::Comment});
    return spans;
  }
  // NOTE must be a whole word: "NOTE text" is a comment, "NOTES = 1" is not.
  if (!script && line.size() - i >= 4 && upperWord(line.substr(i, 4)) == "NOTE" &&
      (line.size() - i == 4 || !identByte(static_cast<unsigned char>(line[i + 4])))) {
    spans.push_back({i, line.size() - i, SyntaxKind::Comment});
    return spans;
  }
  // Blanks may stand between "@" and the command; the span then covers both, from the sign to the
  // end of the word. An unknown word gets no span, and the scan goes on behind it.
  if (script && i < line.size() && line[i] == '@') {
    std::size_t j = i + 1;
    while (j < line.size() && line[j] == ' ') ++j;
    std::size_t k = j;
    while (k < line.size() && identByte(static_cast<unsigned char>(line[k]))) ++k;
    if (k > j && isKeyword(upperWord(line.substr(j, k - j)), scriptCommands(), false))
      spans.push_back({i, k - i, SyntaxKind::Command});
    i = k;
  }
  bool firstWord = true;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    // Strings are stepped over whole further down, so a comment sign inside quotes does not get
    // here. compare() takes at most what is left of the line, so a lone "&" at its end is no
    // match.
    if (line.compare(i, 2, "&&") == 0 || (script && line.compare(i, 2, "--") == 0)) {
      spans.push_back({i, line.size() - i, SyntaxKind::Comment});
      break;
    }
    // [ opens a string where a value may stand, not after a name or a closing bracket (a subscript).
    const bool bracketString =
        !script && c == '[' &&
        (i == first || !(identByte(static_cast<unsigned char>(line[i - 1])) || line[i - 1] == ']' ||
                         line[i - 1] == ')'));
    if (c == '"' || c == '\'' || bracketString) {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      const std::size_t end = line.find(close, i + 1);
      const std::size_t stop = end == std::string_view::npos ? line.size() : end + 1;
      spans.push_back({i, stop - i, SyntaxKind::String});
      i = stop;
      firstWord = false;
      continue;
    }
    // A leading dot starts a number only when a digit follows and no name byte stands before it,
    // so ".5" is a number but the dot in "x.5" is not.
    if (std::isdigit(c) || (c == '.' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])) &&
                            (i == 0 || !identByte(static_cast<unsigned char>(line[i - 1]))))) {
      if (i > 0 && identByte(static_cast<unsigned char>(line[i - 1]))) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
      spans.push_back({i, j - i, SyntaxKind::Number});
      i = j;
      firstWord = false;
      continue;
    }
    if (identStart(c)) {
      std::size_t j = i;
      while (j < line.size() && identByte(static_cast<unsigned char>(line[j]))) ++j;
      const std::string word = upperWord(line.substr(i, j - i));
      // Abbreviations count only for the command word that begins a statement.
      const bool keyword = script ? isKeyword(word, sqlKeywords(), false)
                                  : isKeyword(word, programKeywords(), firstWord);
      if (keyword) spans.push_back({i, j - i, SyntaxKind::Keyword});
      i = j;
      firstWord = false;
      continue;
    }
    // Signs such as "=" or "(" also end the chance of an abbreviated command, while blanks do not:
    // "REPL" is a keyword in "  REPL x" but not in "=REPL".
    if (c != ' ' && c != '\t') firstWord = false;
    ++i;
  }
  return spans;
}

}  // namespace console
