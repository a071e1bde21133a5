#include "odbc/qt/odbc_forms.h"

#include <QListWidget>

#include "odbc/data_source_chooser.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace odbc::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::fromQ;
using shell::qt::toQ;

class FrmSelectDataSource : public ClassQuillmossForm {
 public:
  FrmSelectDataSource(frmSelectDataSource& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(480, 370);
    addLabel("Data sources and drivers:", 10, 10);
    auto* list = place(new QListWidget(body()), 10, 30);
    list->setObjectName("lstdatasources");
    list->resize(460, 220);
    for (const auto& e : m.entries) list->addItem(toQ(e.label));
    if (m.current >= 0) list->setCurrentRow(m.current);
    connect(list, &QListWidget::currentRowChanged, this, [this, &m](int row) {
      formMethod("lstdatasources.interactivechange", [&] { m.current = row; });
    });
    addLabel("Additional attributes (KEY=value;KEY=value):", 10, 260);
    auto* attributes = place(new shell::qt::cPtrTextbox(body()), 10, 280);
    attributes->setObjectName("txtattributes");
    attributes->resize(460, 24);
    attributes->setEchoMode(QLineEdit::Normal);
    connect(attributes, &QLineEdit::textChanged, this, [this, &m](const QString& text) {
      formMethod("txtattributes.interactivechange", [&] { m.attributes = fromQ(text); });
    });
    auto* ok = addButton("cmdok", "\\<OK", 150, 325, [&m] { m.cmdok(); });
    auto* cancel = addButton("cmdcancel", "\\<Cancel", 250, 325, [&m] { m.cmdcancel(); });
    setCancelButton(cancel);
    connect(list, &QListWidget::itemDoubleClicked, this, [&m] { m.cmdok(); });
    ok->setDefault(true);
    list->setFocus();
  }
};

}  // namespace

void registerOdbcForms() {
  shell::qt::registerForm("frmSelectDataSource", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    return new FrmSelectDataSource(dynamic_cast<frmSelectDataSource&>(model), parent);
  });
}

}  // namespace odbc::qt
