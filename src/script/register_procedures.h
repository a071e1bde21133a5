#pragma once
// The script subsystem's part of start-up: its dialog procedures in the
// dialog table and its forms in the form kit.

namespace script {
void registerProcedures();
}
