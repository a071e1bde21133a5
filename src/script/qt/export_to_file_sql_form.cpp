#include "script/qt/export_to_file_sql_form.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>

#include "script/export_to_file_sql.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace script::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrCheckBox;
using shell::qt::cPtrComboBox;
using shell::qt::cPtrOptGroup;
using shell::qt::cPtrTextbox;
using shell::qt::fromQ;
using shell::qt::toQ;

class FrmExportToFileSQL : public ClassQuillmossForm {
 public:
  FrmExportToFileSQL(ExportToFileSQL& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    addLabel("File Type:", 10, 12);
    auto* types = place(new cPtrOptGroup(body()), 80, 10);
    std::vector<std::string> captions;
    for (const auto& o : ExportToFileSQL::fileTypes()) captions.push_back(o.caption);
    // As many rows of buttons as the form's width needs.
    const int extra = types->setButtonsInRows(captions, 560 - 90, 12) - types->group()->button(1)->height();
    m.typeRowsHeight = extra;
    setFormSize(560, m.heights().full);

    addLabel("File Name", 10, 46 + extra);
    auto* name = place(new cPtrTextbox(body()), 80, 42 + extra);
    name->resize(430, 24);
    name->setMaxLength(150);
    auto* find = addButton("cmdfindfile", "...", 515, 42 + extra, [this, &m] {
      m.cmdfindfile();
      syncFromModel();
    });
    find->resize(30, 24);
    find->setToolTip("Find File");

    addLabel("Code Page:", 10, 80 + extra);
    auto* pages = place(new cPtrComboBox(body()), 80, 76 + extra);
    pages->resize(300, 24);
    pages->setAccessibleName("Code Page");
    pages->setMaxVisibleItems(20);
    for (const auto& p : ExportToFileSQL::codePages()) pages->addItem(toQ(p.caption));
    connect(pages, qOverload<int>(&QComboBox::activated), this,
            [&m](int row) { m.cbocodepage(static_cast<std::size_t>(row)); });
    auto* replace = place(new cPtrCheckBox(body(), "Write characters the code page cannot hold as \"?\""), 80, 108 + extra);
    replace->adjustSize();
    connect(replace, &QCheckBox::toggled, this, [&m](bool on) { m.lreplace = on; });

    const int top = m.heights().full - 35;
    auto* copy = addButton("cmdcopy", "Copy", 180, top, [this, &m] {
      m.cmdcopy();
      syncFromModel();
    });
    copy->setDefault(true);
    copy->setToolTip("Execute the Copy operation");
    auto* exit = addButton("cmdcancel", "Exit", 290, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    addToButtonRow(copy);
    addToButtonRow(exit);

    connect(name, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txtfilename = fromQ(t); });
    connect(types->group(), &QButtonGroup::idClicked, this, [this, &m](int id) {
      formMethod("opgfiletype.interactivechange", [&] { m.opgfiletype(id); });
      syncFromModel();
    });
    onSync([&m, types, name, copy, pages, replace] {
      types->setValue(m.nexpotype);
      const auto& choices = ExportToFileSQL::codePages();
      for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].number == m.ncodepage) pages->setCurrentIndex(static_cast<int>(i));
      replace->setChecked(m.lreplace);
      pages->setEnabled(m.codePageEnabled());
      replace->setEnabled(m.codePageEnabled());
      if (fromQ(name->text()) != m.txtfilename) name->setText(toQ(m.txtfilename));
      if (m.focus == "cmdcopy")
        copy->setFocus();
      else
        name->setFocus();
    });
  }
};

}  // namespace

void registerExportToFileSqlForm() {
  shell::qt::registerForm("frmExportToFileSQL",
                          [](shell::FormModel& m, QWidget* p) -> ClassQuillmossForm* {
                            // A model of another type gives null, and no form is made for it.
                            if (auto* own = shell::qt::ownModel<ExportToFileSQL>(m)) return new FrmExportToFileSQL(*own, p);
                            return nullptr;
                          });
}

}  // namespace script::qt
