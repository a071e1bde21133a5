#pragma once
// The local workbench's part of start-up: its dialog procedures in the
// dialog table and its forms in the form kit.

namespace local {
void registerProcedures();
// BROWSE, EDIT/CHANGE, APPEND and MODIFY STRUCTURE of the command language
// in the desktop (language_tables.cpp).
void registerLanguageTables();
}
