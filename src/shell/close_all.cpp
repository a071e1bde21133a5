/*
 * Keeps a process-wide list of callbacks in the order they were added and runs them backwards, so
 * what was set up last closes first.
 */
#include "shell/close_all.h"

#include <exception>
#include <utility>
#include <vector>

namespace shell {

namespace {

struct Hook {
  int id;
  std::function<void()> fn;
};

// The list is built on first use, so a hook may be added even during another file's static
// initialisation.
std::vector<Hook>& hooks() {
  static std::vector<Hook> all;
  return all;
}

int g_nextId = 1;

}  // namespace

int addCloseAllHook(std::function<void()> hook) {
  hooks().push_back({g_nextId, std::move(hook)});
  return g_nextId++;
}

void removeCloseAllHook(int id) {
  std::erase_if(hooks(), [id](const Hook& h) { return h.id == id; });
}

void closeAllData() {
  // A copy: a hook may remove itself (or others) while closing.
  const std::vector<Hook> run = hooks();
  std::exception_ptr first;
  for (auto it = run.rbegin(); it != run.rend(); ++it) {
    try {
      it->fn();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace shell
