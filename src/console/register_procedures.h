#pragma once
// The developer console's part of start-up: its dialog procedures in the
// dialog table and its forms in the form kit.

namespace console {
void registerProcedures();
}
