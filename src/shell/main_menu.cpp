/*
 * Maps names to dialog procedures and builds the main menu whose entries run them. An entry gets
 * its action only if its procedure is already registered, so the table must be filled before
 * buildMainMenuModel is called. Choosing an entry goes through DialogTable::run, which puts the
 * procedure under guardProcedure. Prompts and the set of pads are fixed at build time, whereas the
 * enabling conditions are functions that read the globals when called.
 */
#include "shell/main_menu.h"

#include "shell/exception_boundary.h"
#include "shell/globals.h"

namespace shell {

void DialogTable::add(const std::string& name, DialogProcedure procedure) {
  // Adding a name that exists replaces its procedure; menu entries already built then run the new
  // one, because they look the name up when chosen.
  m_procedures[name] = std::move(procedure);
}

void DialogTable::remove(const std::string& name) { m_procedures.erase(name); }

bool DialogTable::has(const std::string& name) const { return m_procedures.count(name) != 0; }

bool DialogTable::run(const std::string& name, const std::string& argument) const {
  auto it = m_procedures.find(name);
  if (it == m_procedures.end()) return false;
  // Copy: the procedure may re-register entries of the table while it runs.
  DialogProcedure procedure = it->second;
  // The guard puts the name on the running stack, so a failure in a form opened by the procedure
  // is reported under this name.
  guardProcedure(name, [&] { procedure(argument); });
  // True means that the name was found, not that the procedure succeeded: an exception from it is
  // handled inside the guard.
  return true;
}

DialogTable& dialogTable() {
  static DialogTable table;
  return table;
}

namespace {

bool menusEnabled() { return globals().gmenusenabled; }

MenuItem bar(std::string name, std::string prompt, std::string procedure, std::string argument = "") {
  MenuItem m;
  m.name = std::move(name);
  m.prompt = std::move(prompt);
  // Without a registered procedure the item is still returned, but with no action. Registering the
  // procedure later does not help until the menu is rebuilt.
  if (dialogTable().has(procedure)) {
    // The strings are captured by value because the parameters are gone when the item is chosen.
    // If the name has been removed by then, run returns false and nothing happens.
    m.action = [procedure, argument] { dialogTable().run(procedure, argument); };
  }
  return m;
}

MenuItem pad(std::string name, std::string prompt) {
  MenuItem m;
  m.name = std::move(name);
  m.prompt = std::move(prompt);
  // The function itself is stored, not its result, so a change of gmenusenabled counts without a
  // rebuild.
  m.enabledWhen = menusEnabled;
  return m;
}

// A pad without popup: choosing it runs the procedure.
MenuItem directPad(std::string name, std::string prompt, std::string procedure) {
  // The action follows the rule in bar(): the procedure must be registered beforehand.
  MenuItem m = bar(std::move(name), std::move(prompt), std::move(procedure));
  m.enabledWhen = menusEnabled;
  return m;
}

MenuItem programPad(MenuLanguage language) {
  const Globals& g = globals();
  const bool fi = language == MenuLanguage::Finnish;
  // Another pad also reads "Program"; the internal names "quillmoss" and "program" tell them
  // apart.
  MenuItem p = pad("quillmoss", " Program ");
  p.popup.push_back(bar("about", fi ? "  Tietoa...                        "
                                    : "  About...                        ",
                        "showaboutprog"));
  p.popup.push_back(MenuItem::separatorBar());
  // The argument is bound at build time: "O" limits the settings dialog to its general group when
  // godbconly is set, and a later change of the flag needs a new menu.
  p.popup.push_back(bar("settings", fi ? "  ASetukset                        "
                                       : "  Settings                        ",
                        "generalsettings", g.godbconly ? "O" : "V"));
  p.popup.push_back(bar("backcolor", fi ? "  Työpöydän taustavärit            "
                                        : "  Desktop BackGround Color        ",
                        "setdesktopbackgroundcolor"));
  p.popup.push_back(bar("fonts", fi ? "  Muokkaa ikkunan fontteja "
                                    : "  Editing Windows Font Properties ",
                        "windowsfontproperties"));
  p.popup.push_back(MenuItem::separatorBar());
  // The prompts of this group name the action that choosing them would take, worked out from the
  // globals now. After a toggle the old wording stays until the menu is built again. With
  // ggridlines at its start value of 3, for example, the entry offers to hide the grid lines.
  p.popup.push_back(bar("tbxmenus", g.godbconly ? "  Show Tabula Menus " : "  Hide Tabula Menus ",
                        "showhidetbxmenus"));
  p.popup.push_back(bar("formmenus",
                        g.gformshavemenus ? "  Hide Menus in Windows    " : "  Show Menus in Windows    ",
                        "showhidemenusonforms"));
  p.popup.push_back(bar("gridlines",
                        g.ggridlines == 0 ? "  Show GridLines           " : "  Hide GridLines           ",
                        "showhidegridlines"));
  p.popup.push_back(MenuItem::separatorBar());
  // The entries from the toggles down to the newer-version check have no Finnish text and read the
  // same in both languages.
  p.popup.push_back(bar("savepreferences", "  Save Preferences         ", "savepreferences"));
  p.popup.push_back(bar("loadpreferences", "  Load Preferences         ", "loadpreferences", "true"));
  p.popup.push_back(MenuItem::separatorBar());
  p.popup.push_back(bar("newerversion", "  Check For Newer Version  ", "checknewerversion"));
  p.popup.push_back(MenuItem::separatorBar());
  p.popup.push_back(bar("exit", fi ? "  Poistu                     " : "  Exit                     ",
                        "endquillmoss"));
  return p;
}

}  // namespace

MainMenuModel buildMainMenuModel(MenuLanguage language) {
  const Globals& g = globals();
  MainMenuModel menu;
  menu.pads.push_back(programPad(language));
  menu.pads.push_back(directPad("scratchpad", " ScratchPad (F7) ", "scratchpad"));
  // With godbconly set the menu has three pads: quillmoss, scratchpad and odbcandsql. Otherwise
  // the four added here make it seven.
  if (!g.godbconly) {
    menu.pads.push_back(directPad("command", " Command Window ", "command_window"));

    MenuItem program = pad("program", " Program  ");
    // "modify" is also the name of an entry in the report pad, so an item name identifies an entry
    // only together with its pad. The argument "prg" separates this use of modify_command from the
    // "sql" one in the ODBC pad.
    program.popup.push_back(bar("modify", "  Create / Modify ", "modify_command", "prg"));
    program.popup.push_back(MenuItem::separatorBar());
    program.popup.push_back(bar("do", "  Do...           ", "run_program"));
    program.popup.push_back(bar("compile", "  Compile         ", "compile_program"));
    program.popup.push_back(MenuItem::separatorBar());
    program.popup.push_back(bar("execscript", "  Exec Script     ", "exec_script"));
    menu.pads.push_back(std::move(program));

    MenuItem report = pad("report", " Report ");
    report.popup.push_back(bar("modify", "  Create / Modify ", "modify_report"));
    report.popup.push_back(MenuItem::separatorBar());
    report.popup.push_back(bar("reportform", "  Report Form...  ", "report_form"));
    menu.pads.push_back(std::move(report));

    menu.pads.push_back(directPad("tabelastbx", " Tabula Tables ", kLocalShowTableList));
  }
  // Captures nothing and reads the connection count at each call, so the two entries using it
  // follow connections opened or closed after the menu was built.
  auto connected = [] { return globals().gsqlconnections != 0; };
  MenuItem odbc = pad("odbcandsql", " ODBC Connection ");
  odbc.popup.push_back(bar("manager", "  Connections Manager        ", "connectionmanager"));
  odbc.popup.push_back(MenuItem::separatorBar());
  MenuItem tables = bar("tables", "  List of Available Tables   ", kRemoteShowTableList);
  // Set on the item before it is moved into the popup, since bar() leaves enabledWhen untouched.
  tables.enabledWhen = connected;
  odbc.popup.push_back(std::move(tables));
  MenuItem exec = bar("sqlexec", "  Execute SQL Commands       ", "sqlexeccommand");
  exec.enabledWhen = connected;
  odbc.popup.push_back(std::move(exec));
  odbc.popup.push_back(MenuItem::separatorBar());
  odbc.popup.push_back(bar("modifysql", "  Create / Modify SQL Script ", "modify_command", "sql"));
  odbc.popup.push_back(bar("execsql", "  Execute SQL Script         ", "executescriptcall"));
  odbc.popup.push_back(bar("syntax", "  Show Script Syntax         ", "showscriptsyntax"));
  menu.pads.push_back(std::move(odbc));
  return menu;
}

}  // namespace shell
