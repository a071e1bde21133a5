#pragma once
// The program editor: a window over one program (.prg) or script (.sql)
// file. Its logic lives here, apart from the Qt window
// (qt/program_editor_form.*): loading, the modified state, saving (the
// file of a new name is written at the first save, never before), Save As,
// the question on closing with unsaved changes, going to a line, and find
// and replace over the text.
//
// The text is held by an EditorView: the Qt window's document, or the
// plain buffer the model keeps itself when no window is attached (tests).
// Offsets are byte offsets into the UTF-8 text.
// Single-threaded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/form_model.h"
#include "shell/menu_loop.h"

namespace console {

enum class EditorLanguage { Program, Script };

// What the editing commands of the "Edit" menu ask of the window.
enum class EditorCommand { Undo, Redo, Cut, Copy, Paste, SelectAll, Find, Replace, GoToLine };

class EditorView {
 public:
  virtual ~EditorView() = default;
  virtual std::string text() const = 0;
  virtual void setText(const std::string& text) = 0;
  virtual bool modified() const = 0;
  virtual void setModified(bool on) = 0;
  // The cursor, and the selection from `start` for `length` bytes.
  virtual std::size_t cursor() const = 0;
  virtual void select(std::size_t start, std::size_t length) = 0;
  // Replaces `length` bytes at `start` (one undo step per call).
  virtual void replace(std::size_t start, std::size_t length, const std::string& with) = 0;
  // Commands only a window can carry out (the clipboard, undo); the plain buffer ignores them.
  virtual void command(EditorCommand command) { (void)command; }
};

struct FindOptions {
  bool matchCase = false;
  bool wholeWord = false;
  bool backwards = false;
  bool wrap = true;
};

// The next occurrence of `needle` in `text` from offset `from` (backwards:
// the last one ending at or before `from`); nullopt when there is none or
// the needle is empty.
std::optional<std::size_t> findInText(const std::string& text, const std::string& needle, std::size_t from,
                                      const FindOptions& options);
// Offset of the start of line `line` (1-based, clamped to the text's lines).
std::size_t lineOffset(const std::string& text, int line);
// Number of lines (an empty text has one).
int lineCount(const std::string& text);

// Syntax colouring of one line: spans of byte offsets with their kind.
// Programs: keywords of the command language (any case, also abbreviated
// to four letters), strings in "", '' and [], comments (a line beginning
// with * or NOTE, and && to the end of the line), numbers. Scripts: the
// @-commands at the start of a line, SQL keywords, strings in '' and "",
// comments (* at the start of a line, && and --), numbers.
enum class SyntaxKind { Keyword, Command, String, Comment, Number };
struct SyntaxSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  SyntaxKind kind = SyntaxKind::Keyword;
};
std::vector<SyntaxSpan> syntaxSpans(std::string_view line, EditorLanguage language);

class ProgramEditor : public shell::FormModel {
 public:
  ProgramEditor(std::string path, EditorLanguage language);
  ~ProgramEditor() override;

  const std::string& path() const { return m_path; }
  EditorLanguage language() const { return m_language; }
  // The file's extension without dot ("prg", "sql").
  std::string extension() const;
  // The window's title: the caption and the file's path.
  std::string title() const;
  // Whether the file exists yet (a new name is written at the first save).
  bool onDisk() const { return m_onDisk; }
  // Reading the file failed (it exists but cannot be read): the window opens
  // empty and a save would replace the file, so saving asks first.
  const std::string& loadError() const { return m_loadError; }

  // The window attaches its document here (nullptr detaches; the text is
  // copied back into the plain buffer).
  void attachView(EditorView* view);
  EditorView& view() { return m_view ? *m_view : m_plain; }

  std::string text() const;
  bool modified() const;

  // Loads the file into the view (done by init()).
  void load();
  void init() override;

  // File menu. Each returns whether the file was written.
  bool save();
  bool saveAs();
  // Close: with unsaved changes asks Yes/No/Cancel; Yes saves first (a
  // failed save keeps the window), Cancel keeps the window. Releases the
  // window when it closes; returns whether it closed.
  bool requestClose();
  void cmdcancel() override { requestClose(); }

  // Edit menu.
  void command(EditorCommand command);
  // Moves the cursor to the start of `line` (clamped to the text's lines).
  void goToLine(int line);
  // Selects the next occurrence; false (and a message) when there is none.
  bool findNext(const std::string& needle, const FindOptions& options);
  // Replaces the selection when it holds the needle, then finds the next.
  bool replaceNext(const std::string& needle, const std::string& with, const FindOptions& options);
  // Replaces every occurrence; returns their number.
  int replaceAll(const std::string& needle, const std::string& with, const FindOptions& options);

  // The view reports the selection it shows (for replaceNext).
  std::size_t selectionStart = 0;
  std::size_t selectionLength = 0;

 private:
  class PlainBuffer : public EditorView {
   public:
    std::string text() const override { return m_text; }
    void setText(const std::string& text) override { m_text = text; }
    bool modified() const override { return m_modified; }
    void setModified(bool on) override { m_modified = on; }
    std::size_t cursor() const override { return m_cursor; }
    void select(std::size_t start, std::size_t length) override;
    void replace(std::size_t start, std::size_t length, const std::string& with) override;
    std::size_t m_selectionStart = 0;
    std::size_t m_selectionLength = 0;

   private:
    std::string m_text;
    bool m_modified = false;
    std::size_t m_cursor = 0;
  };

  bool writeTo(const std::string& path);
  void selectFound(std::size_t start, std::size_t length);

  std::string m_path;
  EditorLanguage m_language;
  bool m_onDisk = false;
  bool m_latin1 = false;  // the file was not UTF-8: written back in Latin-1
  std::string m_loadError;
  EditorView* m_view = nullptr;
  // Ending the program asks about unsaved changes as closing does.
  shell::QuitGuard m_quitGuard{[this] { return requestClose(); }};
  PlainBuffer m_plain;
};

// The editor open now (nullptr when none): the "Exit" pad and the menus act on it.
ProgramEditor* openProgramEditor();

}  // namespace console
