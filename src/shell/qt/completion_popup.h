#pragma once
// Completion in an editor: after two letters of a word, after "name." or
// "name->", and on Ctrl+Space, a list of the names the editor's offer gives
// for the word before the caret; Enter or Tab puts the chosen one in place
// of the word, Esc closes the list (not the window).

#include <functional>

#include <QObject>

#include "shell/word_completion.h"

class QCompleter;
class QKeyEvent;
class QPlainTextEdit;
class QStringListModel;

namespace shell::qt {

class CompletionPopup : public QObject {
 public:
  // `asked`: Ctrl+Space; otherwise the offer may leave out what is costly
  // to find for a word too short to be offered (shell::offerUnasked).
  using Offer = std::function<Completions(const std::string& text, std::size_t caret, bool asked)>;
  // Owned by `edit`.
  CompletionPopup(QPlainTextEdit* edit, Offer offer);

  bool visible() const;
  // Shows the list for the word before the caret (forced: even when the
  // word is short), or hides it when there is nothing to offer. `caret`: a
  // position in the editor's text, or -1 for its cursor.
  void update(bool forced, int caret = -1);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // Enter or Tab take the name chosen, Esc closes the list: true when the
  // key was one of them (a Ctrl+Enter is left to the editor when asked).
  bool takeListKey(QKeyEvent* k, bool leaveControlEnter);
  void insert(const QString& name);

  QPlainTextEdit* m_edit;
  Offer m_offer;
  QStringListModel* m_model;
  QCompleter* m_completer;
  int m_wordBegin = 0, m_caret = 0;
  bool m_typed = false;      // the key the editor is about to take types a character
  bool m_inserting = false;  // a completion is being put in
};

}  // namespace shell::qt
