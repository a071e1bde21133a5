#pragma once
// The main menu as data: pads, pad names, prompts, actions and enabling rules,
// computed from the globals. The Qt main window builds its menu bar from it;
// tests read it directly.
//
// Every action goes through the dialog table: later subsystems register their
// dialog procedures by name (shell::dialogTable().add("connectionmanager", fn)).
// An entry whose procedure is not registered has no action and is shown disabled.
// A procedure takes one text argument, which the menu fills where the entry
// passes one ("O"/"V" for generalsettings, "prg"/"sql" for modify_command,
// "true" for loadpreferences with messages); it is empty otherwise.
// Single-threaded.

#include <functional>
#include <map>
#include <string>

#include "shell/menu_item.h"

namespace shell {

using DialogProcedure = std::function<void(const std::string& argument)>;

// Names of the procedures that two libraries hold under the same name.
inline constexpr const char* kRemoteShowTableList = "quillmoss_sql_tables_list.showtablelist";
inline constexpr const char* kLocalShowTableList = "quillmoss_tbx_tables_list.showtablelist";

class DialogTable {
 public:
  // Registers (or replaces) a procedure.
  void add(const std::string& name, DialogProcedure procedure);
  void remove(const std::string& name);
  bool has(const std::string& name) const;
  // Runs the procedure; an unregistered name does nothing and returns false.
  // An exception escaping the procedure reaches the fatal report (errorhand).
  bool run(const std::string& name, const std::string& argument = "") const;

 private:
  std::map<std::string, DialogProcedure> m_procedures;
};

// The run's dialog table.
DialogTable& dialogTable();

enum class MenuLanguage { English, Finnish };

struct MainMenuModel {
  MenuBarItems pads;
};

// The menu for the current globals (godbconly, gformshavemenus, ggridlines,
// gmenusenabled and gsqlconnections are read; the last two when shown).
MainMenuModel buildMainMenuModel(MenuLanguage language);

}  // namespace shell
