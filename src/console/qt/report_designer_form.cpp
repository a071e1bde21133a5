// The report designer's window: menus, toolbox, field list, design surface
// and property panel over ReportDesignerModel, and the small editors of the
// Report menu (bands, groups, variables, page setup).

#include "console/qt/report_designer_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <map>

#include "console/report_designer_model.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace console::qt {

namespace report = tabula::report;
using shell::qt::ClassQuillmossForm;
using shell::qt::fromQ;
using shell::qt::toQ;

namespace {

// Indexed by the value of ItemKind. The toolbox uses the same numbers as tool numbers, which the
// canvas casts back to ItemKind, so the order here must follow the enum.
const char* const kKindNames[] = {"Label", "Field", "Line", "Rectangle", "Picture", "Total"};
const char* const kTotalNames[] = {"Sum", "Count", "Average", "Min", "Max"};

// The field list: dragging a row carries the field's name.
class FieldList : public QListWidget {
 public:
  explicit FieldList(QWidget* parent) : QListWidget(parent) {
    setObjectName("lstfields");
    setAccessibleName("lstfields");
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
  }

 protected:
  // Carries the bare name stored under UserRole, because the visible row also holds the type and
  // columns. The format string must match the one the canvas tests for. With no items the data has
  // no format and the canvas refuses it.
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    auto* data = new QMimeData;
    if (!items.isEmpty()) data->setData("application/x-quillmoss-field", items.front()->data(Qt::UserRole).toString().toUtf8());
    return data;
  }
};

// Makes a box for lengths in points, from 0 to max, rounded to one decimal. Keyboard tracking is
// off so that valueChanged waits for the finished entry: typing 12 does not report 1 first. The
// box has no parent yet; the layout or tool bar it is added to takes it over.
QDoubleSpinBox* pointBox(const char* name, double max = 5000) {
  auto* s = new QDoubleSpinBox;
  s->setObjectName(name);
  s->setAccessibleName(name);
  s->setRange(0, max);
  s->setDecimals(1);
  s->setKeyboardTracking(false);
  return s;
}

QLineEdit* textBox(const char* name) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setAccessibleName(name);
  return e;
}

QComboBox* comboBox(const char* name, const QStringList& items) {
  auto* c = new QComboBox;
  c->setObjectName(name);
  c->setAccessibleName(name);
  c->addItems(items);
  return c;
}

QCheckBox* checkBox(const char* name, const char* caption) {
  auto* c = new QCheckBox(caption);
  c->setObjectName(name);
  c->setAccessibleName(name);
  return c;
}

// The order of the rows is what resetIndex and resetFromIndex count on: Report, Page, then the
// groups from row 2. The caption counts groups from 1, the index from 0.
QComboBox* resetCombo(const char* name, const report::ReportDefinition& def) {
  QStringList items{"Report", "Page"};
  for (std::size_t g = 0; g < def.groups.size(); ++g)
    items << QString("Group %1: %2").arg(g + 1).arg(toQ(def.groups[g].expression));
  return comboBox(name, items);
}

// Row for a reset scope: the second group, index 1, is row 3. A group scope with a negative index
// falls to row 2, the first group.
int resetIndex(report::ResetScope reset, int group) {
  if (reset == report::ResetScope::Report) return 0;
  if (reset == report::ResetScope::Page) return 1;
  return 2 + std::max(0, group);
}

// The way back from resetIndex: row 3 gives group 1, while Report and Page set the group to -1. A
// combo box without a choice reports -1, which is read as Report.
void resetFromIndex(int index, report::ResetScope& reset, int& group) {
  reset = index <= 0 ? report::ResetScope::Report : index == 1 ? report::ResetScope::Page : report::ResetScope::Group;
  group = index >= 2 ? index - 2 : -1;
}

class FrmReportDesigner : public ClassQuillmossForm {
 public:
  FrmReportDesigner(ReportDesignerModel& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_m(m) {
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setSizeGripEnabled(true);
    setMinimumFormSize(760, 480);
    setFormSize(1180, 720);
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menu = new QMenuBar(body());
    m_menu->setObjectName("mnudesigner");
    shell::qt::fillMenuBar(m_menu, m.menuBar(), m_menu);
    layout->setMenuBar(m_menu);
    layout->addWidget(makeToolbox());

    auto* split = new QSplitter(Qt::Horizontal, body());
    m_fields = new FieldList(split);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_canvas = new ReportCanvas(m, nullptr);
    // The first action is Select. setChecked does not emit triggered, so the canvas is not told to
    // change its tool again.
    m_canvas->onToolUsed = [this] { m_toolActions.front()->setChecked(true); };
    auto* scroll = new QScrollArea(split);
    scroll->setObjectName("scrdesign");
    scroll->setWidget(m_canvas);
    // The canvas sets its own size in refresh; a resizable scroll area would override it and
    // squeeze long reports into the view.
    scroll->setWidgetResizable(false);
    scroll->setBackgroundRole(QPalette::Dark);
    split->addWidget(m_fields);
    split->addWidget(scroll);
    split->addWidget(makeProperties());
    // Index 1 is the design surface. It takes the extra width when the window grows, while the
    // field list and the properties keep theirs.
    split->setStretchFactor(1, 1);
    split->setSizes({150, 760, 270});
    layout->addWidget(split, 1);
    m_status = new QLabel(body());
    m_status->setObjectName("lblstatus");
    m_status->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_status);
    onResize = [this] { body()->layout()->activate(); };

    // The menu commands run in the model, which asks for these dialogs through its callbacks. They
    // hold this form's pointer, so the destructor has to clear them.
    m.editBandsDialog = [this] { bandsDialog(); };
    m.editGroupsDialog = [this] { groupsDialog(); };
    m.editVariablesDialog = [this] { variablesDialog(); };
    m.editPageSetupDialog = [this] { pageSetupDialog(); };

    auto shortcut = [this](QKeySequence keys, QWidget* scope, std::function<void()> fn) {
      auto* s = new QShortcut(keys, scope);
      // Save works in the whole window. The editing keys are bound to the canvas and are live only
      // while it has the focus, so Ctrl+C or Ctrl+Z in a property box still acts on that box's
      // text.
      s->setContext(scope == this ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
      connect(s, &QShortcut::activated, this, [fn] { fn(); });
    };
    shortcut(QKeySequence::Save, this, [&m] { m.save(); });
    shortcut(QKeySequence::Undo, m_canvas, [&m] { m.undo(); });
    shortcut(QKeySequence::Redo, m_canvas, [&m] { m.redo(); });
    shortcut(QKeySequence::Cut, m_canvas, [&m] { m.cut(); });
    shortcut(QKeySequence::Copy, m_canvas, [&m] { m.copy(); });
    shortcut(QKeySequence::Paste, m_canvas, [this] { m_canvas->pasteHere(); });
    shortcut(QKeySequence::SelectAll, m_canvas, [&m] { m.selectAll(); });
    // sync touches nearly all controls, so it is handed over last, when they all exist.
    onSync([this] { sync(); });
  }

  // Takes back the callbacks set in the constructor; otherwise the model could call into a form
  // that is gone.
  ~FrmReportDesigner() override {
    m_m.editBandsDialog = nullptr;
    m_m.editGroupsDialog = nullptr;
    m_m.editVariablesDialog = nullptr;
    m_m.editPageSetupDialog = nullptr;
  }

 private:
  QToolBar* makeToolbox() {
    auto* bar = new QToolBar(body());
    bar->setObjectName("tbrtoolbox");
    // An action group is exclusive by default, so checking one tool unchecks the one before.
    auto* tools = new QActionGroup(bar);
    // The number is what the canvas gets in setTool: -1 for selecting, otherwise the ItemKind to
    // place. triggered comes from user clicks, not from setChecked.
    auto tool = [&](const char* name, const QString& caption, int kind) {
      QAction* a = bar->addAction(caption);
      a->setObjectName(name);
      a->setCheckable(true);
      tools->addAction(a);
      connect(a, &QAction::triggered, this, [this, kind] { m_canvas->setTool(kind); });
      m_toolActions.push_back(a);
    };
    tool("tolselect", "Select", -1);
    // Builds one button for each name in kKindNames, with object names such as tollabel. The
    // temporary string lives until the call ends, and setObjectName keeps its own copy.
    for (int k = 0; k < 6; ++k) tool(("tol" + QString(kKindNames[k]).toLower()).toUtf8().constData(), kKindNames[k], k);
    m_toolActions.front()->setChecked(true);
    bar->addSeparator();
    auto action = [&](const char* name, const char* caption, std::function<void()> fn) {
      QAction* a = bar->addAction(caption);
      a->setObjectName(name);
      connect(a, &QAction::triggered, this, [this, fn] {
        fn();
        // Gives the focus back to the canvas, so the arrow keys go on moving the items that were
        // just aligned.
        m_canvas->setFocus();
      });
    };
    action("tolalignleft", "Align Left", [this] { m_m.align(AlignEdge::Left); });
    action("tolalignright", "Align Right", [this] { m_m.align(AlignEdge::Right); });
    action("tolaligntop", "Align Top", [this] { m_m.align(AlignEdge::Top); });
    action("tolalignbottom", "Align Bottom", [this] { m_m.align(AlignEdge::Bottom); });
    action("tolsamewidth", "Same Width", [this] { m_m.sameSize(SameSize::Width); });
    action("tolsameheight", "Same Height", [this] { m_m.sameSize(SameSize::Height); });
    action("tolsamesize", "Same Size", [this] { m_m.sameSize(SameSize::Both); });
    bar->addSeparator();
    m_snap = checkBox("chksnap", "Snap to Grid");
    m_snap->setChecked(m_m.snapToGrid);
    connect(m_snap, &QCheckBox::toggled, this, [this](bool on) { m_m.snapToGrid = on; });
    bar->addWidget(m_snap);
    bar->addWidget(new QLabel("  Grid "));
    // Spacing in points, at most 72. At 0 the canvas paints no grid.
    m_grid = pointBox("txtgrid", 72);
    m_grid->setValue(m_m.grid);
    connect(m_grid, &QDoubleSpinBox::valueChanged, this, [this](double v) {
      m_m.grid = v;
      // The grid is a plain field of the model, and writing it tells nobody, so the canvas is
      // repainted by hand.
      m_canvas->update();
    });
    bar->addWidget(m_grid);
    return bar;
  }

  // Creates the rows for all item kinds and for bands once; sync then shows those that fit the
  // selection. The edits differ in their signals: text and numbers write when editing ends, check
  // boxes and lists on clicked and activated, which setting a value from code does not emit.
  QWidget* makeProperties() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("scrproperties");
    scroll->setWidgetResizable(true);
    auto* panel = new QWidget;
    auto* form = new QFormLayout(panel);
    m_propTitle = new QLabel;
    m_propTitle->setObjectName("lblproperties");
    QFont f = m_propTitle->font();
    f.setBold(true);
    m_propTitle->setFont(f);
    form->addRow(m_propTitle);
    // Files the row under item or band so that sync can hide it as a group. The label is
    // remembered too, because hiding the field alone would leave its caption on the panel.
    auto row = [&](const char* caption, QWidget* w, bool itemRow = true) {
      form->addRow(caption, w);
      (itemRow ? m_itemRows : m_bandRows).push_back(w);
      m_rowLabels[w] = form->labelForField(w);
    };
    // Band properties.
    m_bandHeight = pointBox("txtbandheight");
    row("Height", m_bandHeight, false);
    m_bandPrintWhen = textBox("txtbandprintwhen");
    row("Print When", m_bandPrintWhen, false);
    connect(m_bandHeight, &QDoubleSpinBox::editingFinished, this, [this] {
      const double v = m_bandHeight->value();
      // Band values go straight to the model, not through editCurrent, which handles a single
      // selected item. With no current band the value is dropped.
      if (m_m.currentBand() >= 0) m_m.setBandHeight(m_m.currentBand(), v);
    });
    connect(m_bandPrintWhen, &QLineEdit::editingFinished, this, [this] {
      const std::string v = fromQ(m_bandPrintWhen->text());
      m_m.editBand(m_m.currentBand(), [v](report::Band& b) { b.printWhen = v; });
    });
    // Item properties.
    m_left = pointBox("txtleft");
    m_top = pointBox("txttop");
    m_width = pointBox("txtwidth");
    m_height = pointBox("txtheight");
    row("Left", m_left);
    row("Top", m_top);
    row("Width", m_width);
    row("Height", m_height);
    numberEdit(m_left, [](report::Item& it, double v) { it.x = v; });
    numberEdit(m_top, [](report::Item& it, double v) { it.y = v; });
    numberEdit(m_width, [](report::Item& it, double v) { it.width = v; });
    numberEdit(m_height, [](report::Item& it, double v) { it.height = v; });
    m_text = textBox("txttext");
    row("Text", m_text);
    textEdit(m_text, [](report::Item& it, const std::string& v) { it.text = v; });
    m_expression = textBox("txtexpression");
    row("Expression", m_expression);
    textEdit(m_expression, [](report::Item& it, const std::string& v) { it.expression = v; });
    m_format = textBox("txtformat");
    row("Format", m_format);
    textEdit(m_format, [](report::Item& it, const std::string& v) { it.format = v; });
    m_font = new QFontComboBox;
    m_font->setObjectName("cbofont");
    m_font->setAccessibleName("cbofont");
    row("Font", m_font);
    connect(m_font, &QFontComboBox::activated, this, [this] {
      const std::string v = fromQ(m_font->currentFont().family());
      editCurrent([v](report::Item& it) { it.font.family = v; });
    });
    m_fontSize = pointBox("txtfontsize", 200);
    row("Size", m_fontSize);
    // The box allows 0, but the model gets at least 1: entering 0.5 stores a size of 1.
    numberEdit(m_fontSize, [](report::Item& it, double v) { it.font.size = std::max(1.0, v); });
    m_bold = checkBox("chkbold", "Bold");
    row("", m_bold);
    connect(m_bold, &QCheckBox::clicked, this, [this](bool on) { editCurrent([on](report::Item& it) { it.font.bold = on; }); });
    m_italic = checkBox("chkitalic", "Italic");
    row("", m_italic);
    connect(m_italic, &QCheckBox::clicked, this, [this](bool on) { editCurrent([on](report::Item& it) { it.font.italic = on; }); });
    m_align = comboBox("cboalign", {"Left", "Center", "Right"});
    row("Alignment", m_align);
    connect(m_align, &QComboBox::activated, this, [this](int i) {
      // The row number is cast to Align, so the order Left, Center, Right must stay that of the
      // enum. The Total list below depends on TotalKind in the same way.
      editCurrent([i](report::Item& it) { it.align = static_cast<report::Align>(i); });
    });
    m_printWhen = textBox("txtprintwhen");
    row("Print When", m_printWhen);
    textEdit(m_printWhen, [](report::Item& it, const std::string& v) { it.printWhen = v; });
    m_stretch = checkBox("chkstretch", "Stretch downwards");
    row("", m_stretch);
    connect(m_stretch, &QCheckBox::clicked, this, [this](bool on) { editCurrent([on](report::Item& it) { it.stretch = on; }); });
    m_pen = pointBox("txtpenwidth", 20);
    row("Pen Width", m_pen);
    numberEdit(m_pen, [](report::Item& it, double v) { it.penWidth = v; });
    m_total = comboBox("cbototal", {"Sum", "Count", "Average", "Min", "Max"});
    row("Total", m_total);
    connect(m_total, &QComboBox::activated, this, [this](int i) {
      editCurrent([i](report::Item& it) { it.total = static_cast<report::TotalKind>(i); });
    });
    // Starts empty because its rows depend on the report's groups; sync fills it when a single
    // item is shown.
    m_reset = comboBox("cboreset", {});
    row("Reset", m_reset);
    connect(m_reset, &QComboBox::activated, this, [this](int i) {
      editCurrent([i](report::Item& it) { resetFromIndex(i, it.reset, it.resetGroup); });
    });
    scroll->setWidget(panel);
    return scroll;
  }

  // All item edits of the panel pass through here. Nothing happens while sync fills the controls,
  // or when no item or more than one is selected, since the panel then shows no single item's
  // values.
  void editCurrent(const std::function<void(report::Item&)>& fn) {
    if (m_filling || m_m.selection().size() != 1) return;
    m_m.editItem(m_m.selection().front(), fn);
  }
  void numberEdit(QDoubleSpinBox* box, std::function<void(report::Item&, double)> set) {
    connect(box, &QDoubleSpinBox::editingFinished, this, [this, box, set] {
      // The value is read before the model is called and captured as a copy, so the edit does not
      // depend on the box, which a following sync may fill anew.
      const double v = box->value();
      editCurrent([set, v](report::Item& it) { set(it, v); });
    });
  }
  void textEdit(QLineEdit* box, std::function<void(report::Item&, const std::string&)> set) {
    connect(box, &QLineEdit::editingFinished, this, [this, box, set] {
      const std::string v = fromQ(box->text());
      editCurrent([set, v](report::Item& it) { set(it, v); });
    });
  }

  void showRow(QWidget* w, bool on) {
    w->setVisible(on);
    // The check box rows have an empty caption, for which QFormLayout makes no label, so the
    // stored pointer can be null.
    if (QWidget* l = m_rowLabels[w]) l->setVisible(on);
  }

  void sync() {
    m_filling = true;
    m_canvas->refresh();
    const auto& sel = m_m.selection();
    const bool one = sel.size() == 1;
    const int band = m_m.currentBand();
    for (QWidget* w : m_itemRows) showRow(w, false);
    for (QWidget* w : m_bandRows) showRow(w, false);
    if (one) {
      const report::Item& it = m_m.item(sel.front());
      using K = report::ItemKind;
      const K k = it.kind;
      m_propTitle->setText(QString("%1 in %2").arg(kKindNames[static_cast<int>(k)], toQ(m_m.bandCaption(sel.front().band))));
      for (QWidget* w : {static_cast<QWidget*>(m_left), static_cast<QWidget*>(m_top), static_cast<QWidget*>(m_width),
                         static_cast<QWidget*>(m_height), static_cast<QWidget*>(m_printWhen)})
        showRow(w, true);
      m_left->setValue(it.x);
      m_top->setValue(it.y);
      m_width->setValue(it.width);
      m_height->setValue(it.height);
      m_printWhen->setText(toQ(it.printWhen));
      const bool text = k == K::Label || k == K::Field || k == K::Total;
      showRow(m_text, k == K::Label || k == K::Picture);
      m_rowLabels[m_text]->setProperty("text", k == K::Picture ? "Image File" : "Text");
      m_text->setText(toQ(it.text));
      showRow(m_expression, k == K::Field || k == K::Total);
      m_expression->setText(toQ(it.expression));
      showRow(m_format, k == K::Field || k == K::Total);
      m_format->setText(toQ(it.format));
      for (QWidget* w : {static_cast<QWidget*>(m_font), static_cast<QWidget*>(m_fontSize),
                         static_cast<QWidget*>(m_bold), static_cast<QWidget*>(m_italic), static_cast<QWidget*>(m_align)})
        showRow(w, text);
      m_font->setCurrentFont(QFont(toQ(it.font.family)));
      m_fontSize->setValue(it.font.size);
      m_bold->setChecked(it.font.bold);
      m_italic->setChecked(it.font.italic);
      m_align->setCurrentIndex(static_cast<int>(it.align));
      showRow(m_stretch, k == K::Field);
      m_stretch->setChecked(it.stretch);
      showRow(m_pen, k == K::Line || k == K::Rectangle);
      m_pen->setValue(it.penWidth);
      showRow(m_total, k == K::Total);
      m_total->setCurrentIndex(static_cast<int>(it.total));
      showRow(m_reset, k == K::Total);
      m_reset->clear();
      m_reset->addItems({"Report", "Page"});
      const auto& groups = m_m.definition().groups;
      for (std::size_t g = 0; g < groups.size(); ++g)
        m_reset->addItem(QString("Group %1: %2").arg(g + 1).arg(toQ(groups[g].expression)));
      m_reset->setCurrentIndex(resetIndex(it.reset, it.resetGroup));
    } else if (!sel.empty()) {
      m_propTitle->setText(QString("%1 items selected").arg(sel.size()));
    } else if (band >= 0) {
      m_propTitle->setText(toQ(m_m.bandCaption(band)));
      for (QWidget* w : m_bandRows) showRow(w, true);
      const report::Band& b = m_m.definition().bands[static_cast<std::size_t>(band)];
      m_bandHeight->setValue(b.height);
      m_bandPrintWhen->setText(toQ(b.printWhen));
    } else {
      m_propTitle->setText("Nothing selected");
    }
    // The current table's fields.
    // (Another table may have been opened meanwhile.)
    const auto fields = m_m.tableFields();
    QStringList texts;
    for (const auto& f : fields) texts << QString("%1 (%2 %3)").arg(toQ(f.name)).arg(QChar(f.type)).arg(f.columns);
    QStringList shown;
    for (int i = 0; i < m_fields->count(); ++i) shown << m_fields->item(i)->text();
    if (texts != shown) {
      m_fields->clear();
      for (int i = 0; i < texts.size(); ++i) {
        auto* item = new QListWidgetItem(texts[i]);
        item->setData(Qt::UserRole, toQ(fields[static_cast<std::size_t>(i)].name));
        m_fields->addItem(item);
      }
    }
    m_status->setText(toQ(m_m.path()) + (m_m.isNew() ? "  (new)" : "") + (m_m.dirty() ? "  *" : ""));
    m_filling = false;
  }

  // ---- the Report menu's editors

  bool runDialog(QDialog& d, QLayout* content) {
    // Puts OK and Cancel under the given content and runs the dialog modally. The dialog lives on
    // the caller's stack, so its controls can still be read after this returns.
    d.setWindowTitle(toQ(m_m.ccaption));
    auto* v = new QVBoxLayout(&d);
    v->addLayout(content);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    v->addWidget(buttons);
    // True for OK alone. Cancel, Esc and closing the window give false, and the callers then
    // return without touching the model.
    return d.exec() == QDialog::Accepted;
  }

  void bandsDialog() {
    QDialog d(this);
    d.setObjectName("frmReportBands");
    auto* form = new QVBoxLayout;
    const std::pair<report::BandKind, const char*> kinds[] = {{report::BandKind::Title, "Title"},
                                                             {report::BandKind::PageHeader, "Page Header"},
                                                             {report::BandKind::Detail, "Detail"},
                                                             {report::BandKind::PageFooter, "Page Footer"},
                                                             {report::BandKind::Summary, "Summary"}};
    // Box i belongs to kinds[i]; the loop after OK relies on that order.
    std::vector<QCheckBox*> boxes;
    for (const auto& [kind, caption] : kinds) {
      // Derives the object name from the caption: Page Header becomes chkpageheader.
      auto* c = checkBox(("chk" + QString(caption).remove(' ').toLower()).toUtf8().constData(), caption);
      c->setChecked(m_m.hasBand(kind));
      form->addWidget(c);
      boxes.push_back(c);
    }
    form->addWidget(new QLabel("Group bands come and go with the groups."));
    if (!runDialog(d, form)) return;
    // Each kind is passed on, changed or not, and only after OK.
    for (std::size_t i = 0; i < boxes.size(); ++i) m_m.setBandPresent(kinds[i].first, boxes[i]->isChecked());
  }

  void groupsDialog() {
    QDialog d(this);
    d.setObjectName("frmReportGroups");
    d.resize(560, 320);
    auto* h = new QHBoxLayout;
    auto* grid = new QTableWidget(0, 3);
    grid->setObjectName("grdgroups");
    grid->setAccessibleName("grdgroups");
    grid->setHorizontalHeaderLabels({"Expression", "New Page", "Reprint Header"});
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // For each grid row, the index its group had when the dialog opened, or -1 for a new one.
    // Removing the second of three groups and adding one leaves 0, 2, -1. setGroups receives this
    // list with the groups, so it can tell a kept group from a new one.
    std::vector<int> sourceOf;
    auto addRow = [grid, &sourceOf](const report::Group& g, int source) {
      const int r = grid->rowCount();
      grid->insertRow(r);
      grid->setItem(r, 0, new QTableWidgetItem(toQ(g.expression)));
      for (int c = 1; c <= 2; ++c) {
        auto* it = new QTableWidgetItem;
        // These flags leave out ItemIsEditable, so the cell can be ticked but no text typed into
        // it.
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        it->setCheckState((c == 1 ? g.newPage : g.reprintHeader) ? Qt::Checked : Qt::Unchecked);
        grid->setItem(r, c, it);
      }
      sourceOf.push_back(source);
    };
    const auto& groups = m_m.definition().groups;
    for (std::size_t g = 0; g < groups.size(); ++g) addRow(groups[g], static_cast<int>(g));
    h->addWidget(grid, 1);
    auto* side = new QVBoxLayout;
    auto* add = new QPushButton("Add");
    add->setObjectName("cmdadd");
    auto* remove = new QPushButton("Remove");
    remove->setObjectName("cmdremove");
    side->addWidget(add);
    side->addWidget(remove);
    side->addStretch();
    h->addLayout(side);
    // Capturing by reference works here because the dialog runs inside this function, while
    // addRow, grid and sourceOf are still alive.
    connect(add, &QPushButton::clicked, &d, [&] { addRow({}, -1); });
    connect(remove, &QPushButton::clicked, &d, [&] {
      const int r = grid->currentRow();
      if (r < 0) return;
      grid->removeRow(r);
      // Must go together with removeRow: if one list lost an entry without the other, the rows
      // after it would be matched to the wrong groups.
      sourceOf.erase(sourceOf.begin() + r);
    });
    if (!runDialog(d, h)) return;
    std::vector<report::Group> out;
    // Every row is taken, even with an empty expression, so that out and sourceOf keep the same
    // length and order.
    for (int r = 0; r < grid->rowCount(); ++r) {
      report::Group g;
      g.expression = fromQ(grid->item(r, 0)->text().trimmed());
      g.newPage = grid->item(r, 1)->checkState() == Qt::Checked;
      g.reprintHeader = grid->item(r, 2)->checkState() == Qt::Checked;
      out.push_back(g);
    }
    m_m.setGroups(out, sourceOf);
  }

  void variablesDialog() {
    QDialog d(this);
    d.setObjectName("frmReportVariables");
    d.resize(720, 320);
    auto* h = new QHBoxLayout;
    auto* grid = new QTableWidget(0, 6);
    grid->setObjectName("grdvariables");
    grid->setAccessibleName("grdvariables");
    grid->setHorizontalHeaderLabels({"Name", "Expression", "Initial", "Totalled", "Total", "Reset"});
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Used for the existing rows and for the group names in each Reset list. The definition is not
    // changed until setVariables at the end.
    const report::ReportDefinition& def = m_m.definition();
    auto addRow = [grid, &def](const report::Variable& v) {
      const int r = grid->rowCount();
      grid->insertRow(r);
      grid->setItem(r, 0, new QTableWidgetItem(toQ(v.name)));
      grid->setItem(r, 1, new QTableWidgetItem(toQ(v.expression)));
      grid->setItem(r, 2, new QTableWidgetItem(toQ(v.initial)));
      auto* totalled = new QTableWidgetItem;
      totalled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      totalled->setCheckState(v.totalled ? Qt::Checked : Qt::Unchecked);
      grid->setItem(r, 3, totalled);
      auto* total = comboBox("cbototal", {"Sum", "Count", "Average", "Min", "Max"});
      total->setCurrentIndex(static_cast<int>(v.total));
      // The table takes ownership of the combo box and deletes it with the row.
      grid->setCellWidget(r, 4, total);
      auto* reset = resetCombo("cboreset", def);
      reset->setCurrentIndex(resetIndex(v.reset, v.resetGroup));
      grid->setCellWidget(r, 5, reset);
    };
    for (const auto& v : def.variables) addRow(v);
    h->addWidget(grid, 1);
    auto* side = new QVBoxLayout;
    auto* add = new QPushButton("Add");
    add->setObjectName("cmdadd");
    auto* remove = new QPushButton("Remove");
    remove->setObjectName("cmdremove");
    side->addWidget(add);
    side->addWidget(remove);
    side->addStretch();
    h->addLayout(side);
    // A new row starts from a default Variable. Unlike the groups, no source index is kept; the
    // model gets the complete new list.
    connect(add, &QPushButton::clicked, &d, [&] { addRow({}); });
    connect(remove, &QPushButton::clicked, &d, [&] {
      if (grid->currentRow() >= 0) grid->removeRow(grid->currentRow());
    });
    if (!runDialog(d, h)) return;
    std::vector<report::Variable> out;
    for (int r = 0; r < grid->rowCount(); ++r) {
      report::Variable v;
      v.name = fromQ(grid->item(r, 0)->text().trimmed());
      // A row without a name, such as one added and never filled in, is dropped without a message.
      if (v.name.empty()) continue;
      v.expression = fromQ(grid->item(r, 1)->text().trimmed());
      v.initial = fromQ(grid->item(r, 2)->text().trimmed());
      v.totalled = grid->item(r, 3)->checkState() == Qt::Checked;
      // The plain cast relies on addRow having put a combo box into columns 4 and 5 of each row.
      v.total = static_cast<report::TotalKind>(static_cast<QComboBox*>(grid->cellWidget(r, 4))->currentIndex());
      resetFromIndex(static_cast<QComboBox*>(grid->cellWidget(r, 5))->currentIndex(), v.reset, v.resetGroup);
      out.push_back(v);
    }
    m_m.setVariables(out);
  }

  void pageSetupDialog() {
    QDialog d(this);
    d.setObjectName("frmReportPageSetup");
    // Works on a copy, which keeps members the dialog does not show and leaves the model alone if
    // it is cancelled.
    report::PageSetup page = m_m.definition().page;
    auto* form = new QFormLayout;
    auto* paper = comboBox("cbopaper", {"A4 (210 x 297 mm)", "Letter (8.5 x 11 in)", "Legal (8.5 x 14 in)", "Custom"});
    // Portrait sizes in points, 72 to the inch: 8.5 x 11 inches is 612 x 792, and 210 mm / 25.4 *
    // 72 is 595.28. The order matches the first three rows of the list.
    const std::pair<double, double> sizes[] = {{595.28, 841.89}, {612, 792}, {612, 1008}};
    paper->setCurrentIndex(3);
    // Compared with a tolerance of half a point because the boxes round to one decimal: A4 comes
    // back as 595.3 x 841.9 and is still recognised. Without a match the list stays on Custom.
    for (int i = 0; i < 3; ++i)
      if (std::abs(page.width - sizes[i].first) < 0.5 && std::abs(page.height - sizes[i].second) < 0.5) paper->setCurrentIndex(i);
    auto* w = pointBox("txtpagewidth");
    auto* h = pointBox("txtpageheight");
    w->setValue(page.width);
    h->setValue(page.height);
    // Picking a paper fills in both sizes, while Custom leaves them as they are. The paper itself
    // is not stored; just the two boxes are read after OK.
    connect(paper, &QComboBox::activated, &d, [=](int i) {
      if (i >= 3) return;
      w->setValue(sizes[i].first);
      h->setValue(sizes[i].second);
    });
    auto* orientation = comboBox("cboorientation", {"Portrait", "Landscape"});
    orientation->setCurrentIndex(page.landscape ? 1 : 0);
    auto* ml = pointBox("txtmarginleft", 500);
    auto* mt = pointBox("txtmargintop", 500);
    auto* mr = pointBox("txtmarginright", 500);
    auto* mb = pointBox("txtmarginbottom", 500);
    ml->setValue(page.marginLeft);
    mt->setValue(page.marginTop);
    mr->setValue(page.marginRight);
    mb->setValue(page.marginBottom);
    form->addRow("Paper", paper);
    form->addRow("Width (points)", w);
    form->addRow("Height (points)", h);
    form->addRow("Orientation", orientation);
    form->addRow("Left margin", ml);
    form->addRow("Top margin", mt);
    form->addRow("Right margin", mr);
    form->addRow("Bottom margin", mb);
    if (!runDialog(d, form)) return;
    page.width = w->value();
    page.height = h->value();
    // Width and height are stored as entered and not swapped for landscape; the swap happens where
    // the page is used, as in ReportCanvas::pageWidthPx.
    page.landscape = orientation->currentIndex() == 1;
    page.marginLeft = ml->value();
    page.marginTop = mt->value();
    page.marginRight = mr->value();
    page.marginBottom = mb->value();
    m_m.setPageSetup(page);
  }

  ReportDesignerModel& m_m;
  QMenuBar* m_menu = nullptr;
  ReportCanvas* m_canvas = nullptr;
  QListWidget* m_fields = nullptr;
  QLabel* m_status = nullptr;
  // In toolbox order, with Select at the front; the code that resets the tool depends on that
  // place.
  std::vector<QAction*> m_toolActions;
  QCheckBox* m_snap = nullptr;
  QDoubleSpinBox* m_grid = nullptr;
  QLabel* m_propTitle = nullptr;
  std::vector<QWidget*> m_itemRows, m_bandRows;
  // Caption of each property row, null for rows without one.
  std::map<QWidget*, QWidget*> m_rowLabels;
  QDoubleSpinBox *m_bandHeight = nullptr, *m_left = nullptr, *m_top = nullptr, *m_width = nullptr,
                 *m_height = nullptr, *m_fontSize = nullptr, *m_pen = nullptr;
  QLineEdit *m_bandPrintWhen = nullptr, *m_text = nullptr, *m_expression = nullptr, *m_format = nullptr,
            *m_printWhen = nullptr;
  QFontComboBox* m_font = nullptr;
  QCheckBox *m_bold = nullptr, *m_italic = nullptr, *m_stretch = nullptr;
  QComboBox *m_align = nullptr, *m_total = nullptr, *m_reset = nullptr;
  // True while sync writes to the controls; editCurrent then ignores what they report.
  bool m_filling = false;
};

}  // namespace

// Makes the designer known to the form kit by name. The factory returns null when the model is not
// a ReportDesignerModel, because the form can work with no other kind.
void registerReportDesignerForm() {
  shell::qt::registerForm("frmReportDesigner", [](shell::FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<ReportDesignerModel>(m)) return new FrmReportDesigner(*own, p);
    return nullptr;
  });
}

}  // namespace console::qt
