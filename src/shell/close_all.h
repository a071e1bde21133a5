#pragma once
// The work that closes every open table, database and connection when the
// program ends: after the menu loop returns (the last step of start-up) and
// in the fatal error report. Subsystems that hold open data add a hook when
// they register; the shell knows none of them.
// Single-threaded: hooks are added at start-up and run on the user-interface
// thread.

#include <functional>

namespace shell {

// Adds `hook`; returns its id for removeCloseAllHook.
int addCloseAllHook(std::function<void()> hook);
// Removes it; nothing happens for an unknown id.
void removeCloseAllHook(int id);

// Runs every hook, the last added first. A hook that throws does not keep the
// others from running; the first exception is rethrown after all have run, so
// the error report still sees it.
void closeAllData();

}  // namespace shell
