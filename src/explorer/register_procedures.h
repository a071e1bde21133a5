#pragma once
// Adds the remote explorer's procedures and forms to the dialog table.

namespace explorer {

void registerProcedures();

}  // namespace explorer
