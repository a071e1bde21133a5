#pragma once
// The local workbench's part of start-up: its dialog procedures in the
// dialog table and its forms in the form kit.

namespace local {
void registerProcedures();
}
