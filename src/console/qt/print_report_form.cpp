// frmPrintReport: a plain dialog without close box, 370 x 100, centred.

#include "console/print_report.h"
#include "console/qt/programs_forms.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace console::qt {

using shell::qt::toQ;

namespace {

// The printer list is filled once, from the model's rows as they stand when the form is made.
class FrmPrintReport : public shell::qt::ClassQuillmossForm {
 public:
  FrmPrintReport(PrintReport& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFormSize(PrintReport::kWidth, PrintReport::kHeight);
    // Passing body() as parent hands over ownership, so the pointer need not be kept.
    new shell::qt::cPtrGroup(body(), "  Printer ", 5, 4, 360, 56);
    addLabel("Name:", 15, 28);
    auto* combo = place(new shell::qt::cPtrComboBox(body()), 60, 25);
    combo->setObjectName("cboprinters");
    combo->setAccessibleName("cboprinters");
    combo->setEditable(false);
    combo->setMaxVisibleItems(10);
    combo->resize(295, combo->sizeHint().height());
    for (const std::string& row : m.rows) combo->addItem(toQ(row));
    combo->setCurrentIndex(m.selected);
    // activated is sent for a choice by the user, not for setCurrentIndex, so showing the
    // preselected row does not call the model. Afterwards the focus moves on to the next control.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, &m](int row) {
      formMethod("cboprinters.interactivechange", [&] { m.cboprinters(row); });
      focusNextChild();
    });
    addButton("cmdprtconfig", "\\<Configure", 10, 68, [&m] { m.cmdprtconfig(); })->resize(80, 25);
    addButton("cmdvisualiza", "\\<Preview", 100, 68, [&m] { m.cmdvisualiza(); })->resize(80, 25);
    auto* print = addButton("cmdimprime", "\\<Print", 190, 68, [&m] { m.cmdimprime(); });
    print->resize(80, 25);
    // Default button and initial focus together let Enter print at once with the preselected
    // printer.
    print->setDefault(true);
    auto* exitButton = addButton("cmdcancel", "\\<Exit", 280, 68, [&m] { m.cmdcancel(); });
    exitButton->resize(80, 25);
    setCancelButton(exitButton);
    print->setFocus();
  }
};

}  // namespace

void registerPrintReportForm() {
  shell::qt::registerForm("frmPrintReport", [](shell::FormModel& m, QWidget* p) -> shell::qt::ClassQuillmossForm* {
    // ownModel gives null for a model of another type; the factory then returns no form.
    auto* model = shell::qt::ownModel<PrintReport>(m);
    return model ? new FrmPrintReport(*model, p) : nullptr;
  });
}

}  // namespace console::qt
