#pragma once
// --help and --version of the desktop entries, answered on standard output
// before any window (or display connection) is made.

#include <optional>

namespace app {

// When the first argument is --help (-h) or --version, prints the answer and
// returns the exit status; otherwise nothing, and the entry starts as usual.
std::optional<int> answerInfoOption(int argc, char** argv, bool localized);

}  // namespace app
