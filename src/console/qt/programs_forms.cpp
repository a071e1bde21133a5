/*
 * Installs the Qt side of the program procedures when registerProgramForms first runs; later calls
 * return at once. It sets the printer service and the edit command handler, then registers the
 * forms, so a window opened by name gets its Qt class. A model of another type yields no form.
 */
#include "console/qt/programs_forms.h"

#include <QApplication>
#include <QMetaObject>

#include "console/printers.h"
#include "console/programs.h"
#include "console/qt/program_editor_form.h"
#include "shell/qt/form_kit.h"

namespace console::qt {

namespace {

// The editing commands of a menu go to the control that has the focus, through its own slots.
void editFocused(EditorCommand command) {
  QWidget* w = QApplication::focusWidget();
  if (!w) return;
  const char* slot = nullptr;
  switch (command) {
    case EditorCommand::Undo: slot = "undo"; break;
    case EditorCommand::Redo: slot = "redo"; break;
    case EditorCommand::Cut: slot = "cut"; break;
    case EditorCommand::Copy: slot = "copy"; break;
    case EditorCommand::Paste: slot = "paste"; break;
    case EditorCommand::SelectAll: slot = "selectAll"; break;
    default: return;
  }
  // The slot is looked up by name at run time, so a focused widget without it, such as a button,
  // is left unchanged.
  QMetaObject::invokeMethod(w, slot);
}

}  // namespace

void registerProgramForms() {
  static bool done = false;
  if (done) return;
  done = true;
  // A service installed before (a test's) stays.
  PrinterService* previous = setPrinterService(nullptr);
  // Setting null above was the way to read the installed service, so one must be put back here.
  setPrinterService(previous ? previous : &qtPrinterService());
  setFocusedEditHandler(editFocused);
  registerPrintReportForm();
  shell::qt::registerForm("frmProgramEditor",
                          [](shell::FormModel& m, QWidget* p) -> shell::qt::ClassQuillmossForm* {
                            auto* model = shell::qt::ownModel<ProgramEditor>(m);
                            return model ? new FrmProgramEditor(*model, p) : nullptr;
                          });
}

}  // namespace console::qt
