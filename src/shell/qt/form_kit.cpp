#include "shell/qt/form_kit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/desktop.h"
#include "shell/exception_boundary.h"
#include "shell/globals.h"
#include "shell/qt/artwork.h"
#include "shell/qt/qt_text.h"

namespace shell::qt {

namespace {

QFont kitFont() { return QFont("Arial", 8); }

// The inactive group gets the same colours, so a selection looks the same while another window is
// active.
void applySelectionColors(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Highlight, colorFromWin(kSelectionColor));
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::Inactive, QPalette::Highlight, colorFromWin(kSelectionColor));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  w->setPalette(p);
}

// Several factories may share one base class name; `first` is the single function that findForm()
// hands out for all of them.
struct RegisteredForms {
  std::vector<FormFactory> factories;
  FormFactory first;  // asks each of `factories` in turn
};

// The map is created on first use, so registering works during static initialisation too. Its
// entries keep their addresses when others are added, which registerForm() and findForm() rely on.
std::map<std::string, RegisteredForms>& registry() {
  static std::map<std::string, RegisteredForms> forms;
  return forms;
}

}  // namespace

// ---- controls ---------------------------------------------------------------

cPtrLabel::cPtrLabel(QWidget* parent, const std::string& caption) : QLabel(parent) {
  setFont(kitFont());
  setAutoFillBackground(true);  // opaque
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setCaption(caption);
}

void cPtrLabel::setCaption(const std::string& caption) {
  setText(toQ(caption));
  adjustSize();
}

cPtrButton::cPtrButton(QWidget* parent, const std::string& caption)
    : QPushButton(accessKeyCaption(caption), parent) {
  setFont(kitFont());
  resize(75, 25);
  setFocusPolicy(Qt::StrongFocus);
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would then
  // click one of them.
  setAutoDefault(false);
  setDefault(false);
}

cPtrTextbox::cPtrTextbox(QWidget* parent) : QLineEdit(parent) {
  setFont(kitFont());
  resize(100, 20);
  // QLineEdit cuts longer text to this limit, so a form that needs more must raise it before
  // setting the value.
  setMaxLength(20);
  applySelectionColors(this);
  setKind(false);
}

void cPtrTextbox::setKind(bool number) {
  m_number = number;
  setAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void cPtrTextbox::setValue(const std::string& text) {
  setKind(false);
  setText(toQ(text));
}

// The caller does the formatting; only the alignment differs from setValue().
void cPtrTextbox::setNumberValue(const std::string& formatted) {
  setKind(true);
  setText(toQ(formatted));
}

void cPtrTextbox::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // Queued, because the mouse press that gives the focus is handled after this event and would
  // place the cursor, dropping a selection made here.
  QMetaObject::invokeMethod(this, &QLineEdit::selectAll, Qt::QueuedConnection);
}

cPtrTextboxD::cPtrTextboxD(QWidget* parent) : cPtrTextbox(parent) {
  QPalette p = palette();
  // A disabled box keeps the look of an enabled one. The palette already holds the selection
  // colours set by the base constructor, so they are copied as well.
  for (auto role : {QPalette::Text, QPalette::Base, QPalette::Window, QPalette::WindowText,
                    QPalette::Highlight, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
  setPalette(p);
}

cPtrEditBox::cPtrEditBox(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(kitFont());
  resize(150, 50);
  document()->setDocumentMargin(2);
  setTabChangesFocus(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  applySelectionColors(this);
}

// Commands are sent as key strokes, so they take the same path through the widget as typed
// shortcuts. sendEvent() returns only after the event is handled, which is why the events can live
// on the stack.
void cPtrEditBox::runEditCommand(EditCommand command) {
  auto send = [this](int key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(this, &press);
    QApplication::sendEvent(this, &release);
  };
  switch (command) {
    case EditCommand::Cut: send(Qt::Key_X, Qt::ControlModifier); break;
    case EditCommand::Copy: send(Qt::Key_C, Qt::ControlModifier); break;
    case EditCommand::Paste: send(Qt::Key_V, Qt::ControlModifier); break;
    case EditCommand::Undo: send(Qt::Key_Z, Qt::ControlModifier); break;
    // Select all and Delete is an ordinary edit that Undo can take back; QPlainTextEdit::clear()
    // would also empty the undo history.
    case EditCommand::Clear:
      send(Qt::Key_A, Qt::ControlModifier);
      send(Qt::Key_Delete, Qt::NoModifier);
      break;
    case EditCommand::SelectAll: send(Qt::Key_A, Qt::ControlModifier); break;
  }
}

void cPtrEditBox::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  for (const EditBar& bar : editContextBars()) {
    if (bar.separator) {
      menu.addSeparator();
      continue;
    }
    // Copied so that the action does not refer to the loop's `bar`.
    const EditCommand command = bar.command;
    menu.addAction(accessKeyCaption(bar.prompt), this, [this, command] { runEditCommand(command); });
  }
  menu.exec(e->globalPos());
}

cPtrCheckBox::cPtrCheckBox(QWidget* parent, const std::string& caption)
    : QCheckBox(accessKeyCaption(caption), parent) {
  setFont(kitFont());
  setAttribute(Qt::WA_TranslucentBackground);
  adjustSize();
}

cPtrComboBox::cPtrComboBox(QWidget* parent) : QComboBox(parent) {
  setFont(kitFont());
  setEditable(true);
  // Text that is typed in stays in the edit field and does not join the list.
  setInsertPolicy(QComboBox::NoInsert);
  // The completer comes with the line edit that setEditable(true) creates, so this has to follow
  // it.
  if (completer()) completer()->setCompletionMode(QCompleter::InlineCompletion);
  resize(150, 20);
  applySelectionColors(this);
}

// Starts with one uncaptioned button, already chosen, so value() is 1 until the form sets its own
// buttons.
cPtrOptGroup::cPtrOptGroup(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this)) {
  setFont(kitFont());
  setButtons({""});
}

// buttons() returns a list of its own, so removing from the group does not disturb the loop. The
// buttons are deleted at once, so this must not run from one of their signals.
void cPtrOptGroup::clearButtons() {
  for (auto* b : m_group->buttons()) {
    m_group->removeButton(b);
    delete b;
  }
}

// Ids run on from column to column, starting at 1. With five captions, perColumn {3, 2} and
// columnWidth 80, buttons 1 to 3 stand at left 0, 4 and 5 at left 80, and the group is 160 wide.
// Captions beyond the sum of perColumn get no button.
void cPtrOptGroup::setButtonsInColumns(const std::vector<std::string>& captions,
                                       const std::vector<int>& perColumn, int columnWidth) {
  clearButtons();
  int id = 1, height = 0, left = 0;
  std::size_t next = 0;
  for (int count : perColumn) {
    int top = 0;
    for (int k = 0; k < count && next < captions.size(); ++k, ++next) {
      auto* b = new QRadioButton(accessKeyCaption(captions[next]), this);
      b->setFont(kitFont());
      b->adjustSize();
      b->move(left, top);
      // A child added to a parent that is already visible stays hidden until it is shown.
      b->show();
      top += b->height() + 2;
      m_group->addButton(b, id++);
    }
    height = std::max(height, top);
    left += columnWidth;
  }
  if (auto* first = m_group->button(1)) first->setChecked(true);
  resize(left, height);
}

// `pitch` is the least distance between left edges; a wide button pushes the next one to 4 pixels
// past its right edge. With pitch 60 and widths 50, 70 and 40, the buttons stand at 0, 60 and 134,
// and the group is 174 wide.
void cPtrOptGroup::setButtonsSideBySide(const std::vector<std::string>& captions, int pitch) {
  clearButtons();
  int left = 0, id = 1, height = 0, right = 0;
  for (const auto& caption : captions) {
    auto* b = new QRadioButton(accessKeyCaption(caption), this);
    b->setFont(kitFont());
    b->adjustSize();
    b->move(left, 0);
    b->show();
    right = left + b->width();
    left = std::max(left + pitch, right + 4);
    height = std::max(height, b->height());
    m_group->addButton(b, id++);
  }
  if (auto* first = m_group->button(1)) first->setChecked(true);
  resize(right, height);
}

int cPtrOptGroup::setButtonsInRows(const std::vector<std::string>& captions, int maxWidth,
                                   int spacing) {
  clearButtons();
  int left = 0, top = 0, id = 1, rowHeight = 0, width = 0;
  for (const auto& caption : captions) {
    auto* b = new QRadioButton(accessKeyCaption(caption), this);
    b->setFont(kitFont());
    b->adjustSize();
    if (left > 0 && left + b->width() > maxWidth) {
      left = 0;
      top += rowHeight + 4;
    }
    b->move(left, top);
    b->show();
    width = std::max(width, left + b->width());
    left += b->width() + spacing;
    rowHeight = std::max(rowHeight, b->height());
    m_group->addButton(b, id++);
  }
  if (auto* first = m_group->button(1)) first->setChecked(true);
  resize(width, top + rowHeight);
  return top + rowHeight;
}

// Tip i belongs to the button with id i + 1; tips without a button are ignored.
void cPtrOptGroup::setButtonToolTips(const std::vector<std::string>& tips) {
  for (std::size_t i = 0; i < tips.size(); ++i)
    if (auto* b = m_group->button(static_cast<int>(i) + 1)) b->setToolTip(toQ(tips[i]));
}

void cPtrOptGroup::setButtons(const std::vector<std::string>& captions) {
  clearButtons();
  int top = 0, id = 1, width = 0;
  for (const auto& caption : captions) {
    auto* b = new QRadioButton(accessKeyCaption(caption), this);
    b->setFont(kitFont());
    b->adjustSize();
    b->move(0, top);
    b->show();
    top += b->height() + 2;
    width = std::max(width, b->width());
    m_group->addButton(b, id++);
  }
  if (auto* first = m_group->button(1)) first->setChecked(true);
  resize(width, top);
}

// The group reports -1 when nothing is chosen; callers see 0, as button ids start at 1.
int cPtrOptGroup::value() const { return m_group->checkedId() < 0 ? 0 : m_group->checkedId(); }

// A non-zero value without a button leaves the choice as it is.
void cPtrOptGroup::setValue(int value) {
  if (auto* b = m_group->button(value)) {
    b->setChecked(true);
  } else if (value == 0 && m_group->checkedButton()) {
    // 0: no button chosen.
    m_group->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for this one step.
    m_group->checkedButton()->setChecked(false);
    m_group->setExclusive(true);
  }
}

cPtrGridLB::cPtrGridLB(QWidget* parent) : QTableView(parent) {
  setFont(kitFont());
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setStyleSheet("QTableView { gridline-color: rgb(192,192,192); }");
  applySelectionColors(this);
  verticalHeader()->setVisible(false);  // no record-mark column
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The font would ask for more than 16 pixels: rows stay 16 high regardless.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(16);
  // Fixed mode also keeps the user from dragging the column widths.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setStretchLastSection(false);
  setGridLines(0);
}

void cPtrGridLB::setGridLines(int ggridlines) { setShowGrid(ggridlines != 0); }

cPtrGroup::cPtrGroup(QWidget* parent, const std::string& caption, int left, int top, int width,
                     int height)
    : QWidget(parent), m_frame(new QWidget(this)), m_title(new QLabel(this)) {
  setGeometry(left, top, width, height);
  m_frame->setObjectName("opggroup");
  // The frame starts 7 pixels down so that the title, placed at the top, straddles its upper edge.
  m_frame->setGeometry(0, 7, width, height - 7);
  // The id selector keeps the border off any child widgets of the frame.
  m_frame->setStyleSheet("#opggroup { border: 1px solid black; background: transparent; }");
  m_title->setObjectName("lbllabel");
  m_title->setFont(kitFont());
  m_title->setAutoFillBackground(true);
  QPalette p = m_title->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 215));
  m_title->setPalette(p);
  m_title->move(5, 0);
  setCaption(caption);
}

void cPtrGroup::setCaption(const std::string& caption) {
  m_title->setText(toQ(caption));
  m_title->adjustSize();
  // Without a caption the label is hidden and the upper edge stays unbroken.
  m_title->setVisible(!caption.empty());
}

// ---- menus ------------------------------------------------------------------

void fillMenu(QMenu* menu, const MenuBarItems& items) {
  // Holds copies of the items, since the handler below runs long after `items` may be gone.
  // Submenus are not listed: the recursive call gives each its own handler.
  std::vector<std::pair<QAction*, MenuItem>> entries;
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    if (item.hasPopup()) {
      QMenu* sub = menu->addMenu(accessKeyCaption(item.prompt));
      fillMenu(sub, item.popup);
      continue;
    }
    QAction* a = menu->addAction(accessKeyCaption(item.prompt));
    a->setEnabled(item.isEnabled());
    // The condition is asked again here, as it may have changed since the action was last enabled.
    QObject::connect(a, &QAction::triggered, a, [item] {
      if (item.isEnabled()) item.action();
    });
    entries.emplace_back(a, item);
  }
  // The enabling conditions are evaluated each time the popup is shown.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [entries] {
    for (const auto& [action, item] : entries) action->setEnabled(item.isEnabled());
  });
}

// Enabling of the top-level entries is read only while the bar is filled; defineformmenu() gets it
// fresh by building a new bar.
void fillMenuBar(QMenuBar* bar, const MenuBarItems& items, QObject* owner) {
  for (const MenuItem& item : items) {
    if (item.separator) continue;
    if (item.hasPopup()) {
      auto* menu = new QMenu(accessKeyCaption(item.prompt), bar);
      fillMenu(menu, item.popup);
      QAction* a = bar->addMenu(menu);
      a->setEnabled(item.isEnabled());
      continue;
    }
    // The bar does not take ownership of an added action, so `owner` decides how long the entry
    // lives.
    auto* a = new QAction(accessKeyCaption(item.prompt), owner);
    a->setEnabled(item.isEnabled());
    QObject::connect(a, &QAction::triggered, a, [item] {
      if (item.isEnabled()) item.action();
    });
    bar->addAction(a);
  }
}

// ---- the base form ----------------------------------------------------------

ClassQuillmossForm::ClassQuillmossForm(FormModel& model, QWidget* parent)
    : QDialog(model.menuVariant() ? nullptr : parent), m_model(model), m_body(new QWidget(this)) {
  setObjectName(toQ(model.className()));
  setFont(kitFont());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  // Uses the argument, not parentWidget(): a menu variant has no Qt parent but still takes the
  // icon of the window passed in.
  setWindowIcon(parent ? parent->windowIcon() : programIcon(globals().gdesktopico));
  setSizeGripEnabled(false);
  m_body->setObjectName("body");
  m_model.setChangedHandler([this] { syncFromModel(); });
}

// The handler captures this form, so it must be gone before the model reports another change.
ClassQuillmossForm::~ClassQuillmossForm() { m_model.setChangedHandler(nullptr); }

// The height is that of the body alone: 400 by 300 with a menu bar 22 high gives a window of 400
// by 322. The width is kept for setformheight().
void ClassQuillmossForm::setFormSize(int width, int height) {
  m_width = width;
  const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
  m_body->setGeometry(0, menuHeight, width, height);
  if (m_model.fixedSize()) {
    setFixedSize(width, menuHeight + height);
  } else {
    resize(width, menuHeight + height);
  }
}

void ClassQuillmossForm::setMinimumFormSize(int width, int height) {
  setMinimumSize(width, height);
}

// Gives guardFormMethod() the class, caption and method name along with the code to run; a button
// named cmdcancel is passed as "cmdcancel.click".
void ClassQuillmossForm::formMethod(const std::string& method, const std::function<void()>& fn) {
  guardFormMethod(m_model.className(), m_model.ccaption, method, fn);
}

cPtrLabel* ClassQuillmossForm::addLabel(const std::string& caption, int left, int top) {
  return place(new cPtrLabel(m_body, caption), left, top);
}

cPtrButton* ClassQuillmossForm::addButton(const std::string& name, const std::string& caption,
                                          int left, int top, std::function<void()> click) {
  auto* b = place(new cPtrButton(m_body, caption), left, top);
  b->setObjectName(toQ(name));
  const std::string method = name + ".click";
  connect(b, &QPushButton::clicked, this, [this, method, click] { formMethod(method, click); });
  // setformheight() shows and hides these buttons together on resizable forms.
  m_buttonRow.push_back(b);
  return b;
}

// A released model ends the modal loop, but only while one runs; before that, run() checks for
// release after init. The menu comes before the height because setformheight() reads the bar's
// height.
void ClassQuillmossForm::syncFromModel() {
  if (m_model.released()) {
    if (m_running) done(QDialog::Accepted);
    return;
  }
  setWindowTitle(toQ(m_model.ccaption));
  for (auto& fn : m_syncs) fn();
  defineformmenu();
  setformheight();
}

void ClassQuillmossForm::defineformmenu() {
  MenuBarItems items = m_model.formMenu();
  // An empty menu leaves any existing bar in place.
  if (items.empty()) return;
  // Replace the bar; the old one may be the sender of the action running now.
  if (m_menuBar) {
    m_menuBar->hide();
    m_menuBar->deleteLater();
  }
  m_menuBar = new QMenuBar(this);
  // Form menu actions are the form's code.
  for (MenuItem& item : items) {
    if (item.action) {
      // Taken out first, because item.action is then replaced by the wrapper that calls it.
      auto action = item.action;
      const std::string method = item.name.empty() ? item.prompt : item.name;
      item.action = [this, action, method] { formMethod(method, action); };
    }
  }
  // The bar also owns its actions, so they go when it is replaced.
  fillMenuBar(m_menuBar, items, m_menuBar);
  m_menuBar->show();
  const int h = m_menuBar->sizeHint().height();
  m_menuBar->setGeometry(0, 0, std::max(m_width, width()), h);
  m_body->move(0, h);
}

// On a fixed form the body keeps its full height and the window cuts it off: with full 300, form
// height 260 and a menu of 22, the window is 282 high and the body's last 40 pixels are out of
// sight. A resizable form keeps its window size, hides the button row and lets onResize lay out
// the rest.
void ClassQuillmossForm::setformheight() {
  const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
  const bool visible = m_model.buttonsVisible();
  if (m_model.fixedSize()) {
    const int h = m_model.formHeight();
    m_body->resize(m_width, m_model.heights().full);
    setFixedSize(m_width, menuHeight + h);
  } else {
    for (QWidget* w : m_buttonRow) w->setVisible(visible);
    m_body->setGeometry(0, menuHeight, width(), height() - menuHeight);
    if (onResize) onResize();
  }
}

void ClassQuillmossForm::placeAtDefault() {
  const WindowRect mainRect = Desktop::current().mainWindowRect();
  if (useDefaultPosition) {
    const FormPosition p = defaultFormPosition(mainRect, m_model.menuVariant());
    if (!m_model.menuVariant() && parentWidget()) {
      // With a parent, the default position is relative to it and has to be mapped to the screen.
      move(parentWidget()->mapToGlobal(QPoint(p.left, p.top)));
    } else {
      move(p.left, p.top);
    }
    return;
  }
  if (!m_model.menuVariant() && parentWidget()) {
    const QPoint origin = parentWidget()->mapToGlobal(QPoint(0, 0));
    const QRect pr(origin, parentWidget()->size());
    // A parent at (100, 50) sized 800 by 600 has its centre at (499, 349), so a form of 400 by 300
    // goes to (299, 199).
    move(pr.center() - QPoint(width() / 2, height() / 2));
    return;
  }
  // A form wider than the main window gets a negative offset and sticks out equally on both sides.
  move(mainRect.left + (mainRect.width - width()) / 2, mainRect.top + (mainRect.height - height()) / 2);
}

void ClassQuillmossForm::run() {
  formMethod("init", [this] { m_model.init(); });
  if (m_model.released()) return;
  syncFromModel();
  placeAtDefault();
  // Set before exec(), which shows the window, so that the first activation already reaches the
  // model.
  m_running = true;
  exec();
  m_running = false;
}

// A close request only asks the model to cancel. The dialog ends when the model is released and
// syncFromModel() calls done(), so a model can stay open by not releasing.
void ClassQuillmossForm::closeEvent(QCloseEvent* e) {
  if (m_model.released()) {
    e->accept();
    return;
  }
  // queryunload: run cmdcancel's click and suppress the platform's own closing.
  e->ignore();
  formMethod("queryunload", [this] { m_model.cmdcancel(); });
}

// Escape arrives here and is treated like a click on cancel.
void ClassQuillmossForm::reject() {
  if (m_model.released()) {
    QDialog::reject();
    return;
  }
  formMethod("cmdcancel.click", [this] { m_model.cmdcancel(); });
}

void ClassQuillmossForm::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && m_running && !m_model.released()) {
    formMethod("activate", [this] { m_model.activate(); });
    // activate() may itself release the model, so this is checked again before the menu and height
    // are read from it.
    if (!m_model.released()) {
      defineformmenu();
      setformheight();
    }
  }
}

void ClassQuillmossForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The body of a fixed form may be taller than its window, so it must not be fitted to it here.
  if (m_model.fixedSize()) return;
  const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
  if (m_menuBar) m_menuBar->setGeometry(0, 0, width(), menuHeight);
  m_body->setGeometry(0, menuHeight, width(), height() - menuHeight);
  if (onResize) onResize();
}

// Factories are asked in order of registration, and one declines a model by returning null. The
// lambda refers to the map entry itself, so factories added later are found through a pointer
// obtained earlier.
void registerForm(const std::string& baseClassName, FormFactory factory) {
  RegisteredForms& forms = registry()[baseClassName];
  forms.factories.push_back(std::move(factory));
  forms.first = [&forms](FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    for (const auto& f : forms.factories)
      if (ClassQuillmossForm* form = f(model, parent)) return form;
    return nullptr;
  };
}

// Null means the name was never registered; a factory that is found can still return null when all
// of them decline.
const FormFactory* findForm(const std::string& baseClassName) {
  auto it = registry().find(baseClassName);
  return it == registry().end() ? nullptr : &it->second.first;
}

}  // namespace shell::qt
