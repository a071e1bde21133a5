/*
 * Holds the one shared Environment, built with its defaults on first use.
 */
#include "tabula/core/environment.h"

namespace tabula {

Environment& Environment::current() {
  static Environment env;
  return env;
}

}  // namespace tabula
