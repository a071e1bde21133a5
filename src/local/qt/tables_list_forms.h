#pragma once
// The Qt forms of the Tables Manager and the Open Table dialog.

namespace local::qt {

void registerTablesListForms();
// The browser's form (frmBrowseAndModify) with the shared browse tools' forms.
void registerBrowseAndModifyForm();
void registerTableDesignerForm();

}  // namespace local::qt
