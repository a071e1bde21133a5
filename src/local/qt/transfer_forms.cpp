#include "local/qt/transfer_forms.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include "local/append_from_file_tbx.h"
#include "local/export_to_file.h"
#include "local/export_to_file_tbx.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace local::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::cPtrComboBox;
using shell::qt::cPtrEditBox;
using shell::qt::cPtrOptGroup;
using shell::qt::cPtrTextbox;
using shell::qt::fromQ;
using shell::qt::toQ;

// The option buttons side by side, in as many rows as the form's width
// needs; `extra` is what the rows beyond the first add to the form's height.
cPtrOptGroup* typeRow(ClassQuillmossForm& form, const std::vector<FileTypeOption>& options,
                      int top, int formWidth, int& extra) {
  form.addLabel("File Type:", 10, top + 2);
  auto* group = form.place(new cPtrOptGroup(form.body()), 80, top);
  std::vector<std::string> captions;
  for (const auto& o : options) captions.push_back(o.caption);
  const int height = group->setButtonsInRows(captions, formWidth - 90, 12);
  extra = height - group->group()->button(1)->height();
  return group;
}

// "File Name", its box and the "..." button.
cPtrTextbox* fileRow(ClassQuillmossForm& form, int top, std::function<void()> find,
                     cPtrButton** findButton) {
  form.addLabel("File Name", 10, top + 4);
  auto* box = form.place(new cPtrTextbox(form.body()), 80, top);
  box->resize(430, 24);
  box->setMaxLength(150);
  auto* dots = form.addButton("cmdfindfile", "...", 515, top, std::move(find));
  dots->resize(30, 24);
  dots->setToolTip("Find File");
  *findButton = dots;
  return box;
}

// Works with any model that has txtfilename, nexpotype, focus and opgfiletype(int). The form is
// the context object of both connections, so they end when the form is destroyed.
template <typename Model>
void bindCommon(ClassQuillmossForm& form, Model& m, cPtrOptGroup* types, cPtrTextbox* name,
                const std::map<std::string, QWidget*>& focusable) {
  // Typing is stored without a sync, as nothing else in the form has to follow it.
  QObject::connect(name, &QLineEdit::textEdited, &form,
                   [&m](const QString& t) { m.txtfilename = fromQ(t); });
  // The model handles the type change first; the sync then shows the type and file name it has
  // settled on, which need not be what was clicked.
  QObject::connect(types->group(), &QButtonGroup::idClicked, &form, [&form, &m](int id) {
    form.formMethod("opgfiletype.interactivechange", [&] { m.opgfiletype(id); });
    form.syncFromModel();
  });
  // The map is captured by value because callers pass a temporary; a reference would dangle by the
  // time of the first later sync.
  form.onSync([&m, types, name, focusable] {
    types->setValue(m.nexpotype);
    // Setting equal text again would move the cursor to the end, so unchanged text is left alone.
    if (fromQ(name->text()) != m.txtfilename) name->setText(toQ(m.txtfilename));
    // A focus name that is not in the map is ignored, so each form lists only the widgets its
    // model may ask for.
    if (auto it = focusable.find(m.focus); it != focusable.end()) it->second->setFocus();
  });
}

class FrmExportToFile : public ClassQuillmossForm {
 public:
  FrmExportToFile(ExportToFile& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    int extra = 0;
    auto* types = typeRow(*this, m.options, 10, 560, extra);
    m.typeRowsHeight = extra;
    setFormSize(560, m.heights().full);
    cPtrButton* find = nullptr;
    auto* name = fileRow(*this, 42 + extra, [this, &m] { m.cmdfindfile(); syncFromModel(); }, &find);
    const int top = m.heights().full - 35;
    auto* copy = addButton("cmdcopy", "C\\<opy", 180, top, [this, &m] { m.cmdcopy(); syncFromModel(); });
    copy->setDefault(true);
    copy->setToolTip("Executes the Copy operation");
    auto* exit = addButton("cmdcancel", "\\<Exit", 290, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    addToButtonRow(copy);
    addToButtonRow(exit);
    bindCommon(*this, m, types, name, {{"txtfilename", name}, {"cmdcopy", copy}});
  }
};

class FrmExportToFileTBX : public ClassQuillmossForm {
 public:
  FrmExportToFileTBX(ExportToFileTBX& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    int extra = 0;
    auto* types = typeRow(*this, m.options, 10, 600, extra);
    m.typeRowsHeight = extra;
    setFormSize(600, m.heights().full);
    cPtrButton* find = nullptr;
    auto* name = fileRow(*this, 42 + extra, [this, &m] { m.cmdfindfile(); syncFromModel(); }, &find);

    addLabel("Tag Name", 10, 80 + extra);
    auto* tag = place(new cPtrTextbox(body()), 80, 76 + extra);
    tag->resize(150, 24);
    tag->setMaxLength(20);
    tag->setReadOnly(true);
    addLabel("Key Expression", 240, 80 + extra);
    auto* key = place(new cPtrTextbox(body()), 330, 76 + extra);
    key->resize(220, 24);
    key->setMaxLength(200);
    key->setReadOnly(true);
    auto* tags = place(new cPtrComboBox(body()), 550, 76 + extra);
    tags->resize(22, 24);
    tags->setMaxVisibleItems(20);
    for (const auto& row : m.curtagnames) tags->addItem(toQ(row.tagname));
    tags->setEnabled(m.cbotagsEnabled);
    connect(tags, qOverload<int>(&QComboBox::activated), this, [this, &m](int row) {
      formMethod("cbotags.interactivechange", [&] { m.cbotags(static_cast<std::size_t>(row)); });
      syncFromModel();
    });

    addLabel("Filter Expression", 10, 112 + extra);
    auto* filter = place(new cPtrEditBox(body()), 10, 130 + extra);
    filter->resize(580, 70);
    filter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filter->setPlainText(toQ(m.edtfilter));
    connect(filter, &QPlainTextEdit::textChanged, this,
            [&m, filter] { m.edtfilter = fromQ(filter->toPlainText()); });

    const int top = m.heights().full - 35;
    auto* settings = addButton("cmdsettings", "\\<Settings", 150, top, [&m] { m.cmdsettings(); });
    settings->setToolTip("General Settings");
    auto* copy = addButton("cmdcopy", "Co\\<py", 260, top, [this, &m] { m.cmdcopy(); syncFromModel(); });
    copy->setDefault(true);
    copy->setToolTip("Executes the Copy operation");
    auto* exit = addButton("cmdcancel", "\\<Exit", 370, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    for (QWidget* w : {static_cast<QWidget*>(settings), static_cast<QWidget*>(copy),
                       static_cast<QWidget*>(exit)})
      addToButtonRow(w);
    bindCommon(*this, m, types, name, {{"txtfilename", name}, {"cmdcopy", copy}});
    onSync([&m, tag, key] {
      tag->setText(toQ(m.txttagname));
      key->setText(toQ(m.txtkeyexpr));
    });
  }
};

class FrmAppendFromFileTBX : public ClassQuillmossForm {
 public:
  FrmAppendFromFileTBX(AppendFromFileTBX& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    int extra = 0;
    auto* types = typeRow(*this, m.options, 10, 560, extra);
    m.typeRowsHeight = extra;
    setFormSize(560, m.heights().full);
    cPtrButton* find = nullptr;
    auto* name = fileRow(*this, 42 + extra, [this, &m] { m.cmdfindfile(); syncFromModel(); }, &find);
    const int top = m.heights().full - 35;
    auto* settings = addButton("cmdsettings", "\\<Settings", 130, top, [&m] { m.cmdsettings(); });
    settings->setToolTip("Settings");
    auto* append = addButton("cmdappend", "\\<Append", 240, top, [this, &m] { m.cmdappend(); syncFromModel(); });
    append->setDefault(true);
    append->setToolTip("Executes the Append operation");
    auto* exit = addButton("cmdcancel", "\\<Exit", 350, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    for (QWidget* w : {static_cast<QWidget*>(settings), static_cast<QWidget*>(append),
                       static_cast<QWidget*>(exit)})
      addToButtonRow(w);
    bindCommon(*this, m, types, name, {{"txtfilename", name}, {"cmdappend", append}});
  }
};

}  // namespace

void registerTransferForms() {
  using shell::FormModel;
  // Each form name is paired with one model type. If ownModel() does not yield that type, the
  // factory returns nullptr and no form is built.
  shell::qt::registerForm("frmExportToFile", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<ExportToFile>(m)) return new FrmExportToFile(*own, p);
    return nullptr;
  });
  shell::qt::registerForm("frmExportToFileTBX", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<ExportToFileTBX>(m)) return new FrmExportToFileTBX(*own, p);
    return nullptr;
  });
  shell::qt::registerForm("frmAppendFromFileTBX",
                          [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
                            if (auto* own = shell::qt::ownModel<AppendFromFileTBX>(m)) return new FrmAppendFromFileTBX(*own, p);
                            return nullptr;
                          });
}

}  // namespace local::qt
