#pragma once
// The engine's plain decodings of numbers and ASCII text for expression
// reads (they live with the record window the expressions read through).
// Internal to the engine.

#include "tabula/expr/record_window.h"

namespace tabula::table {
namespace fastread = ::tabula::expr::fastread;
}  // namespace tabula::table
