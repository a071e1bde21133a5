#pragma once
// The Qt form of the general settings dialog (frmGeneralSettings and its
// menu variant).

namespace shell::qt {

void registerGeneralSettingsForm();

}  // namespace shell::qt
