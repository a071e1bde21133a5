#include "shell/language_tables.h"

namespace shell {

namespace {
LanguageTables& handler() {
  static LanguageTables h;
  return h;
}
}  // namespace

void setLanguageTables(LanguageTables h) { handler() = std::move(h); }
const LanguageTables& languageTables() { return handler(); }

}  // namespace shell
