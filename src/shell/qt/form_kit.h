#pragma once
// The Qt side of the form kit: the base form ClassQuillmossForm, the ten
// control classes and the registry through which QtDesktop::showForm() finds
// the Qt form of a FormModel.
//
// A concrete form derives from ClassQuillmossForm, places its controls in
// body() with the add...() helpers and binds them to its model with onSync()
// (re-run after every change the model reports). The kit does the rest: the
// variant (child dialog or top-level window with a menu bar), the form menu
// from FormModel::formMenu(), setformheight, the position rule, the close box
// and Esc running cmdcancel, and the routing of exceptions raised in the
// form's code to formserrorhandler.
//
// Declaring a dialog, in short:
//
//   // logic (src/<subsystem>/my_dialog.h): state, actions, heights, pads
//   class MyDialog : public shell::FormModel {
//    public:
//     explicit MyDialog(bool menuVariant) : FormModel("frmMyDialog", menuVariant) {}
//     std::string name;                       // result
//     void cmdApply() { release(); }
//     shell::FormHeights heights() const override { return {200, 165}; }
//     bool hasFormMenu() const override { return true; }
//     shell::MenuBarItems dialogPads() override;  // e.g. "Actions"
//   };
//   // procedure: MyDialog f(globals().gformshavemenus); f.ccaption = "...";
//   //            Desktop::current().showForm(f); endMenuWait(); ... use f.name
//
//   // Qt form (src/<subsystem>/qt/): controls and bindings only
//   class FrmMyDialog : public ClassQuillmossForm {
//     FrmMyDialog(MyDialog& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
//       setFormSize(400, m.heights().full);
//       auto* box = place(new cPtrTextbox(body()), 10, 10);
//       QObject::connect(box, &QLineEdit::textEdited, [&m](const QString& t) { m.name = t.toStdString(); });
//       addButton("cmdapply", "\<Apply", 100, 165, [&m] { m.cmdApply(); });
//       setCancelButton(addButton("cmdcancel", "\<Exit", 200, 165, [&m] { m.cmdcancel(); }));
//     }
//   };
//   registerForm("frmMyDialog", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
//     return new FrmMyDialog(static_cast<MyDialog&>(m), p); });

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/form_model.h"

class QButtonGroup;
class QMenuBar;

namespace shell::qt {

// Selected text black on light blue.
inline constexpr int kSelectionColor = 165 + 210 * 256 + 255 * 65536;

class cPtrLabel : public QLabel {
 public:
  explicit cPtrLabel(QWidget* parent, const std::string& caption = {});
  void setCaption(const std::string& caption);  // sizes itself to it
};

class cPtrButton : public QPushButton {
 public:
  cPtrButton(QWidget* parent, const std::string& caption);  // "\<" marks the access key
};

// Alignment is automatic: a box holding a number is right-aligned, one holding
// text left-aligned. The kind stays with the box while the user edits it.
class cPtrTextbox : public QLineEdit {
 public:
  explicit cPtrTextbox(QWidget* parent);
  void setValue(const std::string& text);
  // The number as formatted for display (formatNumber, formatMask).
  void setNumberValue(const std::string& formatted);
  bool holdsNumber() const { return m_number; }
 protected:
  void focusInEvent(QFocusEvent* e) override;
 private:
  void setKind(bool number);
  bool m_number = false;
};

// A disabled box that looks like an active one.
class cPtrTextboxD : public cPtrTextbox {
 public:
  explicit cPtrTextboxD(QWidget* parent);
};

class cPtrEditBox : public QPlainTextEdit {
 public:
  explicit cPtrEditBox(QWidget* parent);
  // Sends the keystrokes of an edit command to the text area.
  void runEditCommand(EditCommand command);
 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
};

class cPtrCheckBox : public QCheckBox {
 public:
  cPtrCheckBox(QWidget* parent, const std::string& caption = {});
};

class cPtrComboBox : public QComboBox {
 public:
  explicit cPtrComboBox(QWidget* parent);
};

class cPtrOptGroup : public QWidget {
 public:
  explicit cPtrOptGroup(QWidget* parent);
  // Sets the buttons (captions, top to bottom); value is 1-based.
  void setButtons(const std::vector<std::string>& captions);
  // The buttons in columns of the given counts (top to bottom, then left to
  // right), each column `columnWidth` pixels wide.
  void setButtonsInColumns(const std::vector<std::string>& captions, const std::vector<int>& perColumn,
                           int columnWidth);
  // The buttons side by side, left to right, one every `pitch` pixels (or
  // further, when a caption needs the room).
  void setButtonsSideBySide(const std::vector<std::string>& captions, int pitch);
  // The buttons side by side, `spacing` pixels apart, going on in a next row
  // when a button would pass `maxWidth`; returns the height of the rows.
  int setButtonsInRows(const std::vector<std::string>& captions, int maxWidth, int spacing);
  // A tool tip per button, in the buttons' order.
  void setButtonToolTips(const std::vector<std::string>& tips);
  int value() const;
  void setValue(int value);
  QButtonGroup* group() const { return m_group; }
 private:
  void clearButtons();
  QButtonGroup* m_group;
};

class cPtrGridLB : public QTableView {
 public:
  explicit cPtrGridLB(QWidget* parent);
  // 0: no lines; 3: horizontal and vertical lines (ggridlines).
  void setGridLines(int ggridlines);
};

class cPtrGroup : public QWidget {
 public:
  cPtrGroup(QWidget* parent, const std::string& caption, int left, int top, int width, int height);
  void setCaption(const std::string& caption);
 private:
  QWidget* m_frame;  // opggroup
  QLabel* m_title;   // lbllabel
};

// Builds a QMenu/QMenuBar from menu items; enabling is evaluated when shown.
void fillMenu(class QMenu* menu, const MenuBarItems& items);
void fillMenuBar(QMenuBar* bar, const MenuBarItems& items, QObject* owner);

class ClassQuillmossForm : public QDialog {
 public:
  // parent: the main window.
  ClassQuillmossForm(FormModel& model, QWidget* parent);
  ~ClassQuillmossForm() override;

  FormModel& model() { return m_model; }
  // Where the controls go (below the form menu in the menu variant).
  QWidget* body() { return m_body; }

  // Width and height of the body; fixed-size forms take the height from the model.
  void setFormSize(int width, int height);
  void setMinimumFormSize(int width, int height);

  // Re-run after every change of the model (and once before showing).
  void onSync(std::function<void()> fn) { m_syncs.push_back(std::move(fn)); }

  // Runs fn as the form method `method`: exceptions reach formserrorhandler.
  void formMethod(const std::string& method, const std::function<void()>& fn);

  // Controls, placed at left/top in body(); buttons run their action as "<name>.click".
  cPtrLabel* addLabel(const std::string& caption, int left, int top);
  cPtrButton* addButton(const std::string& name, const std::string& caption, int left, int top,
                        std::function<void()> click);
  template <typename T>
  T* place(T* widget, int left, int top) {
    widget->move(left, top);
    return widget;
  }
  // The button Esc and the close box run (cmdcancel).
  void setCancelButton(cPtrButton* button) { m_cancelButton = button; }
  // Widgets of the button row, hidden together with the strip in the menu variant.
  void addToButtonRow(QWidget* w) { m_buttonRow.push_back(w); }

  // Runs init, places the form and shows it modally until the model is released.
  virtual void run();
  void syncFromModel();

  // The form's own resize handling (resizable windows).
  std::function<void()> onResize;
  // Placement: centred in the main window, or (windows of their own position)
  // at the default position of the position rule.
  bool useDefaultPosition = false;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void defineformmenu();
  void setformheight();
  void placeAtDefault();

  FormModel& m_model;
  QWidget* m_body;
  QMenuBar* m_menuBar = nullptr;
  cPtrButton* m_cancelButton = nullptr;
  std::vector<QWidget*> m_buttonRow;
  std::vector<std::function<void()>> m_syncs;
  int m_width = 1;
  bool m_running = false;
};

using FormFactory = std::function<ClassQuillmossForm*(FormModel& model, QWidget* parent)>;
// Registers the Qt form for a model's base class name ("frmErrorFile").
// Libraries may hold dialogs of one name (the remote and the local table
// list are both frmGetShowTableList): every factory of a name is asked in
// turn, and a factory gives nullptr for a model that is not its own (see
// ownModel()).
void registerForm(const std::string& baseClassName, FormFactory factory);
// The factory of that name: it asks each registered one; nullptr when none
// is registered. Its result is nullptr when no factory takes the model.
const FormFactory* findForm(const std::string& baseClassName);
// The model as the type a factory builds its form for; nullptr when it is a
// model of another library's dialog of the same name.
template <typename Model>
Model* ownModel(FormModel& model) {
  return dynamic_cast<Model*>(&model);
}

// Registers the shell's own forms (appearance, About, error-file viewer,
// general settings).
void registerShellForms();

}  // namespace shell::qt
