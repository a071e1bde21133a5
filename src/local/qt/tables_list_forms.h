#pragma once
// The Qt forms of the Tables Manager and the Open Table dialog.

namespace local::qt {

void registerTablesListForms();

}  // namespace local::qt
