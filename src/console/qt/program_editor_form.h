#pragma once
// The program editor's window: a code editor on QPlainTextEdit with a
// line-number gutter, syntax colouring, a find/replace bar and go to line,
// embedded in the main window's desktop area while the main menu bar shows
// its "Exit", "File" and "Edit" menus. The logic is ProgramEditor's.

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include "console/program_editor.h"
#include "shell/qt/form_kit.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace console::qt {

class ProgramHighlighter : public QSyntaxHighlighter {
 public:
  ProgramHighlighter(QTextDocument* document, EditorLanguage language);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  EditorLanguage m_language;
};

// QPlainTextEdit with the line numbers in a gutter on its left.
class CodeEditor : public QPlainTextEdit {
 public:
  explicit CodeEditor(QWidget* parent);
  int gutterWidth() const;
  void paintGutter(QPaintEvent* event);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateGutter(const QRect& rect, int dy);
  QWidget* m_gutter;
};

class FrmProgramEditor : public shell::qt::ClassQuillmossForm, public EditorView {
 public:
  FrmProgramEditor(ProgramEditor& model, QWidget* parent);
  ~FrmProgramEditor() override;

  CodeEditor* editor() { return m_editor; }
  QWidget* findBar() { return m_findBar; }
  QLineEdit* findField() { return m_find; }
  QLineEdit* replaceField() { return m_replace; }
  // Shown in the main window's desktop area; returns once the editor was closed.
  void run() override;

  // ---- EditorView
  std::string text() const override;
  void setText(const std::string& text) override;
  bool modified() const override;
  void setModified(bool on) override;
  std::size_t cursor() const override;
  void select(std::size_t start, std::size_t length) override;
  void replace(std::size_t start, std::size_t length, const std::string& with) override;
  void command(EditorCommand command) override;

  // The find bar (replace: with the replace row).
  void showFindBar(bool replace);
  FindOptions findOptions(bool backwards) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The editor's own keys (Ctrl+S, Ctrl+Shift+S, Ctrl+F, Ctrl+H, Ctrl+G, F3, Shift+F3).
  bool editorKey(class QKeyEvent* key);

 private:
  void layoutBody();
  void showPosition();
  int charPosition(std::size_t byteOffset) const;
  std::size_t byteOffset(int charPosition) const;

  ProgramEditor& m_model;
  CodeEditor* m_editor;
  ProgramHighlighter* m_highlighter;
  QWidget* m_findBar;
  QLineEdit* m_find;
  QLineEdit* m_replace;
  QWidget* m_replaceRow;
  QCheckBox* m_matchCase;
  QCheckBox* m_wholeWord;
  QEventLoop* m_loop = nullptr;
};

}  // namespace console::qt
