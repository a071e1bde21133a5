/*
 * Builds the Qt windows for the order, filter, index and delete or recall models. Data runs both
 * ways: widget signals write the user's input into the model, and the onSync callback copies model
 * values or focus back. After a model method other than cmdcancel has run, the handler calls
 * syncFromModel, so changes made by the model reach the screen. The handlers hold the model by
 * reference, so it must outlive its window. registerBrowseForms connects the form names carried by
 * the models to these classes.
 */
#include "browse/qt/browse_forms.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QSpinBox>

#include "browse/delete_recall.h"
#include "browse/order_filter_index.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace browse::qt {

namespace {

using shell::FormModel;
using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::cPtrComboBox;
using shell::qt::cPtrEditBox;
using shell::qt::cPtrOptGroup;
using shell::qt::cPtrTextbox;
using shell::qt::fromQ;
using shell::qt::toQ;

// An edit box in which Tab moves the focus, without scroll bars.
cPtrEditBox* expressionBox(ClassQuillmossForm& form, const std::string& name, int left, int top, int width,
                           int height) {
  auto* box = form.place(new cPtrEditBox(form.body()), left, top);
  box->resize(width, height);
  box->setTabChangesFocus(true);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setAccessibleName(toQ(name));
  return box;
}

// Both text boxes are read-only, so the user changes tag and key only together, through the list
// or Clear, and the key shown stays the one of the tag shown.
class FrmGetSetOrder : public ClassQuillmossForm {
 public:
  FrmGetSetOrder(GetSetOrder& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(460, m.heights().full);
    addLabel("Tag Name", 10, 14);
    auto* tag = place(new cPtrTextbox(body()), 100, 10);
    tag->setReadOnly(true);
    tag->setMaxLength(20);
    tag->setAccessibleName("txttagname");
    addLabel("Key Expression", 10, 46);
    auto* key = place(new cPtrTextbox(body()), 100, 42);
    key->resize(320, 22);
    key->setReadOnly(true);
    key->setMaxLength(200);
    key->setAccessibleName("txtkeyexpr");
    auto* list = place(new cPtrComboBox(body()), 420, 42);
    // Just wide enough for the drop button. The key box starts at 100 and is 320 wide, so it ends
    // at 420, where this list begins.
    list->resize(24, 22);
    list->setEditable(false);
    list->setMaxVisibleItems(20);
    list->setAccessibleName("cbotagnames");
    // Filled in the order of curtagnames, so the list index is the row number that chooseTag and
    // cbotagnames use.
    for (const auto& row : m.curtagnames) list->addItem(toQ(row.tagname));
    // Qt emits activated for a choice by the user, not for setCurrentIndex, so the sync below does
    // not call chooseTag again.
    connect(list, qOverload<int>(&QComboBox::activated), this, [this, &m](int row) {
      formMethod("cbotagnames.interactivechange", [&] { m.chooseTag(row); });
      syncFromModel();
    });
    // Buttons are placed from the bottom edge: with a full height of 150 they start at 115.
    const int top = m.heights().full - 35;
    auto* clear = addButton("cmdclear", "\\<Clear", 100, top, [this, &m] {
      m.cmdclear();
      syncFromModel();
    });
    clear->setToolTip("clears table's row order");
    auto* set = addButton("cmdsetorder", "Set Or\\<der", 190, top, [this, &m] {
      m.cmdsetorder();
      syncFromModel();
    });
    set->setToolTip("set table's row order");
    set->setDefault(true);
    setCancelButton(addButton("cmdcancel", "\\<Exit", 280, top, [&m] { m.cmdcancel(); }));
    onSync([&m, tag, key, list] {
      tag->setText(toQ(m.txttagname));
      key->setText(toQ(m.txtkeyexpr));
      list->setCurrentIndex(m.cbotagnames);
    });
  }
};

class FrmGetSetFilter : public ClassQuillmossForm {
 public:
  FrmGetSetFilter(GetSetFilter& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(460, m.heights().full);
    addLabel("Filter Expression", 10, 8);
    auto* box = expressionBox(*this, "edtfilter", 10, 26, 440, 110);
    // Undoes the setting made by expressionBox: in this larger box Tab types a tab character,
    // while in the index form it moves the focus.
    box->setTabChangesFocus(false);
    connect(box, &QPlainTextEdit::textChanged, this, [&m, box] { m.edtfilter = fromQ(box->toPlainText()); });
    const int top = m.heights().full - 35;
    auto* clear = addButton("cmdclear", "\\<Clear", 100, top, [this, &m] {
      m.cmdclear();
      syncFromModel();
    });
    clear->setToolTip("clears filter expression");
    auto* set = addButton("cmdsetfilter", "Set \\<Filter", 190, top, [this, &m] {
      m.cmdsetfilter();
      syncFromModel();
    });
    set->setToolTip("set table's filter expression");
    setCancelButton(addButton("cmdcancel", "\\<Exit", 280, top, [&m] { m.cmdcancel(); }));
    onSync([&m, box] {
      // Written only when the text differs, because setPlainText puts the cursor back to the start
      // and empties the undo history. It also emits textChanged, which writes the same text into
      // the model once more.
      if (fromQ(box->toPlainText()) != m.edtfilter) box->setPlainText(toQ(m.edtfilter));
      // The model has no other focus target than this box, so focus is not examined.
      box->setFocus();
    });
  }
};

class FrmCreateIndex : public ClassQuillmossForm {
 public:
  FrmCreateIndex(CreateIndex& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(460, m.heights().full);
    addLabel("Index Expression", 10, 8);
    auto* box = expressionBox(*this, "edtindexexpr", 10, 26, 440, 80);
    addLabel("Tag Name", 10, 118);
    auto* tag = place(new cPtrTextbox(body()), 80, 114);
    // This box is what holds the tag name to 10 characters; cmdindexon itself does not measure it.
    tag->setMaxLength(static_cast<int>(CreateIndex::kTagNameLength));
    tag->setAccessibleName("txttagname");
    auto* order = place(new cPtrOptGroup(body()), 220, 114);
    order->setButtonsSideBySide({"Ascending", "Descending"}, 100);
    order->setAccessibleName("opgorder");
    connect(box, &QPlainTextEdit::textChanged, this, [&m, box] { m.edtindexexpr = fromQ(box->toPlainText()); });
    connect(tag, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txttagname = fromQ(t); });
    // The button id is stored unchanged, so the group has to number its buttons from 1 for
    // Descending to arrive as 2.
    connect(order->group(), &QButtonGroup::idClicked, this, [&m](int id) { m.opgorder = id; });
    const int top = m.heights().full - 35;
    auto* on = addButton("cmdindexon", "\\<Index On", 140, top, [this, &m] {
      m.cmdindexon();
      syncFromModel();
    });
    on->setToolTip("creates a table's index");
    setCancelButton(addButton("cmdcancel", "\\<Exit", 240, top, [&m] { m.cmdcancel(); }));
    // The expression and tag texts are not copied back, since the model never alters them; only
    // the order option and the focus are.
    onSync([&m, box, tag, order] {
      order->setValue(m.opgorder);
      if (m.focus == "txttagname") {
        tag->setFocus();
        // Selected as a whole so that typing replaces the refused or missing tag name.
        tag->selectAll();
      } else {
        box->setFocus();
      }
    });
  }
};

// One window serves both form names; recall() picks the button's name and text and the wording of
// the tips.
class FrmDeleteRecall : public ClassQuillmossForm {
 public:
  FrmDeleteRecall(DeleteRecall& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(330, m.heights().full);
    auto* scope = place(new cPtrOptGroup(body()), 10, 10);
    // The buttons carry no text of their own. Separate labels hold the words and tips, which
    // leaves room for the input boxes beside Next, For and While.
    scope->setButtons({"", "", "", "", ""});
    scope->setAccessibleName("opgscope");
    const char* labels[] = {"All", "Rest", "Next", "For", "While"};
    const bool r = m.recall();
    const char* tips[] = {
        "Affects all rows of the table",
        "Affects the rows from the current row to the last row of the table",
        "Affects the next n rows, beginning with the current row",
        r ? "Only rows for which the condition is true are recalled; this filters out undesired rows"
          : "Only the rows that satisfy the logical condition are flagged",
        r ? "Rows are recalled as long as the condition is true"
          : "Rows are flagged for as long as the condition evaluates to true"};
    for (int i = 0; i < 5; ++i) {
      // Button ids run from 1 to 5 and equal opgscope. For has i = 3, so its id is 4 and its top
      // is 3 * 28 = 84 inside the group, or 94 on the form, level with its text box. Changing the
      // step of 28 means moving the three input boxes too.
      QAbstractButton* b = scope->group()->button(i + 1);
      b->move(0, i * 28);
      b->setAccessibleName(toQ(std::string("opgscope") + labels[i]));
      auto* l = addLabel(labels[i], 34, 12 + i * 28);
      l->setToolTip(tips[i]);
    }
    scope->resize(24, 5 * 28);
    auto* next = place(new QSpinBox(body()), 80, 66);
    // Zero can be entered here and is refused by cmdaction with a message. The upper limit fits an
    // int, so the cast in the sync loses nothing.
    next->setRange(0, 999999);
    next->setAccessibleName("txtnext");
    addLabel("records", 170, 68);
    auto* forBox = place(new cPtrTextbox(body()), 80, 94);
    forBox->resize(240, 22);
    forBox->setMaxLength(150);
    forBox->setAccessibleName("txtfor");
    auto* whileBox = place(new cPtrTextbox(body()), 80, 122);
    whileBox->resize(240, 22);
    whileBox->setMaxLength(150);
    whileBox->setAccessibleName("txtwhile");
    connect(scope->group(), &QButtonGroup::idClicked, this, [this, &m](int id) {
      formMethod("opgscope.interactivechange", [&] { m.chooseScope(id); });
      syncFromModel();
    });
    connect(next, qOverload<int>(&QSpinBox::valueChanged), this, [&m](int v) { m.txtnext = v; });
    // Qt emits textEdited for typing only, so the setText calls in the sync do not write back into
    // the model.
    connect(forBox, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txtfor = fromQ(t); });
    connect(whileBox, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txtwhile = fromQ(t); });
    const int top = m.heights().full - 35;
    auto* action = addButton(r ? "cmdrecall" : "cmddelete", r ? "\\<Recall" : "\\<Delete", 80, top, [this, &m] {
      m.cmdaction();
      syncFromModel();
    });
    action->setDefault(true);
    action->setToolTip(r ? "Recall records with selected option" : "Delete records with selected option");
    setCancelButton(addButton("cmdcancel", "\\<Exit", 170, top, [&m] { m.cmdcancel(); }));
    onSync([&m, scope, next, forBox, whileBox, action] {
      scope->setValue(m.opgscope);
      next->setValue(static_cast<int>(m.txtnext));
      forBox->setText(toQ(m.txtfor));
      whileBox->setText(toQ(m.txtwhile));
      // Enabling comes before setFocus because Qt gives no focus to a disabled widget: after
      // choosing For, its box must be enabled before it can take the cursor.
      next->setEnabled(m.opgscope == 3);
      forBox->setEnabled(m.opgscope == 4);
      whileBox->setEnabled(m.opgscope == 5);
      // A name that matches none of the three boxes, such as the "cmdaction" set for All and Rest,
      // leads to the button.
      QWidget* focus = m.focus == "txtnext" ? static_cast<QWidget*>(next)
                       : m.focus == "txtfor" ? static_cast<QWidget*>(forBox)
                       : m.focus == "txtwhile" ? static_cast<QWidget*>(whileBox)
                                               : action;
      focus->setFocus();
    });
  }
};

}  // namespace

// The names must equal those the model constructors pass to FormModel. Each factory still checks
// the model's type through ownModel and returns nullptr when it does not match, so a window is
// never bound to the wrong model class. A new window gets p as its parent.
void registerBrowseForms() {
  using shell::qt::registerForm;
  for (const char* name : {"frmGetSetOrderTBX", "frmGetSetOrderSQL"})
    registerForm(name, [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
      if (auto* own = shell::qt::ownModel<GetSetOrder>(m)) return new FrmGetSetOrder(*own, p);
      return nullptr;
    });
  for (const char* name : {"frmGetSetFilterTBX", "frmGetSetFilterSQL"})
    registerForm(name, [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
      if (auto* own = shell::qt::ownModel<GetSetFilter>(m)) return new FrmGetSetFilter(*own, p);
      return nullptr;
    });
  registerForm("frmCreateIndexSQL", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<CreateIndex>(m)) return new FrmCreateIndex(*own, p);
    return nullptr;
  });
  for (const char* name : {"frmDeleteRecordsTBX", "frmRecallRecordsTBX"})
    registerForm(name, [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
      if (auto* own = shell::qt::ownModel<DeleteRecall>(m)) return new FrmDeleteRecall(*own, p);
      return nullptr;
    });
}

}  // namespace browse::qt
