#pragma once
// The listing of all named live state: every variable with its scope, type
// letter and value, arrays element by element, and the totals. It stands in
// for the platform's listing of memory variables in the fatal report's dump.
//
// The shell's globals and the trace stack are always listed first. Other
// modules add their own named state (the connection registry, the language's
// memory variables) by registering a provider, which is asked for its rows each
// time a listing is made.
//
// Secrets never show: a row flagged secret, any variable whose name contains
// "password" (its elements too), and the PWD=/PASSWORD= values inside texts
// such as connection strings are written as "********".
// Single-threaded.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/value.h"

namespace shell {

// One line: a variable, or (with an empty name) one element of the array
// listed just before it.
struct VariableRow {
  std::string name;     // empty for an array element
  std::string element;  // "(   1)" or "(   1,   2)" for an element
  std::string scope;    // "Pub", "Priv", "Local"; empty for an element
  char type = 'L';      // the type letter: C N D T L Q X, 'A' for the array's own line
  std::string value;    // as shown; empty for an array's own line
  bool secret = false;  // shown masked whatever its name
};

using VariableProvider = std::function<std::vector<VariableRow>()>;

// Adds a provider after those registered before; returns its id.
int addVariableProvider(VariableProvider provider);
// Removes it; nothing happens for an unknown id.
void removeVariableProvider(int id);

// ---- helpers for providers
// A scalar variable's row, the value written as the listing writes it.
VariableRow variableRow(std::string name, std::string scope, const tabula::Value& value);
// An array's own line and one line per element, row-major. `cols` 0 means a
// one-dimensional array of `rows` elements. Elements beyond `elements` are .F.
std::vector<VariableRow> arrayRows(std::string name, std::string scope, int rows, int cols,
                                   const std::vector<tabula::Value>& elements);
// How the listing writes a value: text in quotes, numbers plainly, dates and
// datetimes by the environment, logicals .T./.F., .NULL.
std::string listedValue(const tabula::Value& value);

// Every row: globals, trace stack (unless discarded), then the providers.
std::vector<VariableRow> allVariableRows();

// The listing as text, one line per row with CR LF, then the totals line
// ("   n variables defined,      m bytes used").
std::string variablelisting();

// `text` with the values of PWD= and PASSWORD= keys (any case) replaced by
// "********"; a braced value ({...}) is replaced whole.
std::string maskConnectionSecrets(std::string_view text);

}  // namespace shell
