#pragma once
// Keys as a person types them: each goes to the widget that has the focus
// then (an editor the previous key opened, the grid it closed back to), and
// the events it posts are run before the next.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace testsupport {

inline void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "no widget has the focus";
  QTest::keyClick(target, key, mods);
  QCoreApplication::processEvents();
}

inline void type(const char* text) {
  for (const char* c = text; *c; ++c) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClick(target, *c);
    QCoreApplication::processEvents();
  }
}

// The line editor open in `view` with the focus (nullptr when none).
inline QLineEdit* focusedEditor(QWidget* view) {
  auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  return line && view->isAncestorOf(line) ? line : nullptr;
}

// Collects Qt's warnings while it lives.
class QtWarnings {
 public:
  QtWarnings() { m_previous = qInstallMessageHandler(&QtWarnings::collect); all().clear(); }
  ~QtWarnings() { qInstallMessageHandler(m_previous); }
  const std::vector<std::string>& seen() const { return all(); }
  void clear() { all().clear(); }
  std::string first() const { return all().empty() ? std::string() : all().front(); }

 private:
  static std::vector<std::string>& all() {
    static std::vector<std::string> warnings;
    return warnings;
  }
  static void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) all().push_back(text.toStdString());
  }
  QtMessageHandler m_previous = nullptr;
};

}  // namespace testsupport
