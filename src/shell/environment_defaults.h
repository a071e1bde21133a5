#pragma once
// The start-up values of the environment's switches, in the two steps of the
// start-up sequence: defaultsets() gives the common defaults, then the entry
// overrides some of them (applyEntryOverrides()). After both, the environment
// equals a default-constructed tabula::Environment.
// Both act on tabula::Environment::current(). Single-threaded.

namespace shell {

// The common defaults: German dates with the century shown, "," as decimal
// point and "." as separator, 9 decimals, no overwrite confirmation, and the
// rest of the switches at their usual values. The 12/24-hour clock, the
// default directory and the search path are not touched.
void defaultsets();

// The entry's overrides: status bar hidden, message line emptied, 10 decimals,
// point ".", separator ",", American dates without century, 12-hour clock,
// overwrite confirmation on.
void applyEntryOverrides();

}  // namespace shell
