#pragma once
// How a browse shows a value as text: the grids of every browse, the
// tab-separated copy of selected cells and the table dump share it.

#include <string>

#include "tabula/core/value.h"
#include "tabula/table/field.h"

namespace browse {

// .NULL. for a null; numbers with their field's decimals, or, for a double
// that declares none, with the digits the value needs ("1234.5", never
// rounded to "1235"); dates and datetimes in the environment's format;
// logicals .T. / .F.; memo cells "Memo" when they hold text, "memo" when
// empty (as the platform's grid shows them); general and blob cells "Gen" / "gen".
std::string cellText(const tabula::Value& value, const tabula::table::Field* field = nullptr);

// A number with as many decimals as it needs (up to 15 significant digits).
std::string shortestNumber(double value);

}  // namespace browse
