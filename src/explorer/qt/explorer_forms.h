#pragma once
// The Qt forms of the remote explorer.

namespace explorer::qt {

void registerExplorerForms();

}  // namespace explorer::qt
