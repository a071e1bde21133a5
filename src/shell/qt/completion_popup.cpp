#include "shell/qt/completion_popup.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextDocument>

#include "shell/qt/qt_text.h"

namespace shell::qt {

CompletionPopup::CompletionPopup(QPlainTextEdit* edit, Offer offer)
    : QObject(edit), m_edit(edit), m_offer(std::move(offer)) {
  m_model = new QStringListModel(this);
  m_completer = new QCompleter(m_model, this);
  m_completer->setWidget(edit);
  m_completer->setCompletionMode(QCompleter::PopupCompletion);
  m_completer->setCaseSensitivity(Qt::CaseInsensitive);
  m_completer->popup()->setAccessibleName("lstcompletions");
  connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
          [this](const QString& name) { insert(name); });
  // While the list is shown it has the keyboard, and the completer hands
  // each key to the editor itself, past the editor's event filters: the
  // list follows the text through the document's changes instead. A change
  // of a character or two where the person types (or erases) updates it;
  // a text set whole (a statement put back) does not open it.
  connect(edit->document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
    if (m_inserting || !m_edit->hasFocus() || added > 2 || removed > 2 || (added == 0 && removed == 0)) return;
    if (!visible() && !m_typed) return;
    m_typed = false;
    update(false, position + added);
  });
  edit->installEventFilter(this);
  // Before the completer's own filter: it would hand Enter and Tab to the
  // editor first (a new line) and complete only when the editor declines.
  m_completer->popup()->installEventFilter(this);
}

bool CompletionPopup::visible() const { return m_completer->popup()->isVisible(); }

void CompletionPopup::update(bool forced, int caret) {
  const QString all = m_edit->toPlainText();
  const int pos = caret >= 0 ? std::min(caret, static_cast<int>(all.size())) : m_edit->textCursor().position();
  const std::string text = fromQ(all);
  const std::size_t at = fromQ(all.left(pos)).size();
  const Completions offered = m_offer(text, at, forced);
  if (offered.names.empty() || (!forced && !offerUnasked(offered))) {
    m_completer->popup()->hide();
    return;
  }
  QStringList list;
  for (const auto& n : offered.names) list << toQ(n);
  m_model->setStringList(list);
  m_completer->setCompletionPrefix(QString());
  m_wordBegin = static_cast<int>(toQ(text.substr(0, offered.context.wordBegin)).size());
  m_caret = pos;
  QRect r = m_edit->cursorRect();
  r.setWidth(m_completer->popup()->sizeHintForColumn(0) +
             m_completer->popup()->verticalScrollBar()->sizeHint().width() + 8);
  m_completer->complete(r);
  m_completer->popup()->setCurrentIndex(m_model->index(0));
}

bool CompletionPopup::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // Other keys the completer hands to the editor.
  if (o == m_completer->popup()) return takeListKey(k, false);
  if (o != m_edit) return false;
  if (k->key() == Qt::Key_Space && (k->modifiers() & Qt::ControlModifier)) {
    update(true);
    return true;
  }
  // Ctrl+Enter reaching the editor runs, as ever.
  if (visible() && takeListKey(k, true)) return true;
  m_typed = !k->text().isEmpty() && k->text()[0].isPrint() && !(k->modifiers() & Qt::ControlModifier);
  if (!m_typed) m_completer->popup()->hide();
  return false;
}

bool CompletionPopup::takeListKey(QKeyEvent* k, bool leaveControlEnter) {
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
      if (k->modifiers() & Qt::ControlModifier) {
        if (leaveControlEnter) return false;
      } else if (QModelIndex i = m_completer->popup()->currentIndex(); i.isValid()) {
        insert(i.data().toString());
      }
      m_completer->popup()->hide();
      return true;
    case Qt::Key_Escape:
      m_completer->popup()->hide();
      return true;
    default: return false;
  }
}

void CompletionPopup::insert(const QString& name) {
  m_inserting = true;
  QTextCursor c = m_edit->textCursor();
  const int end = std::max(m_caret, c.position());
  c.setPosition(m_wordBegin);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.insertText(name);
  m_edit->setTextCursor(c);
  m_inserting = false;
}

}  // namespace shell::qt
