#pragma once
// Registers the dialog procedures and Qt forms of every subsystem linked into
// the program. A subsystem takes part by providing
// src/<subsystem>/register_procedures.h with
//   namespace <subsystem> { void registerProcedures(); }
// which adds its procedures to shell::dialogTable() and its forms to the
// form registry (shell::qt::registerForm).

namespace app {
void registerSubsystems();
}
