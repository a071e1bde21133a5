/*
 * Keeps one process-wide list of index factories in registration order; being a function's static,
 * it exists even for registrations made during static initialization.
 */
#include "tabula/table/index_hooks.h"

namespace tabula::table {

namespace {
std::vector<RegisteredIndexFactory>& registry() {
  static std::vector<RegisteredIndexFactory> factories;
  return factories;
}
}  // namespace

void registerStructuralIndexFactory(std::string extension, StructuralIndexFactory factory) {
  registry().push_back({std::move(extension), std::move(factory)});
}

const std::vector<RegisteredIndexFactory>& structuralIndexFactories() { return registry(); }

}  // namespace tabula::table
