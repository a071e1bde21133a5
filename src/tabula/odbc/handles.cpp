/*
 * Keeps open connections in a process-wide map that owns them, keyed by a number from a counter
 * that goes up with each registration. Callers hold the number and borrow the pointer, which dies
 * when its entry is erased.
 */
#include "tabula/odbc/handles.h"

#include <map>

namespace tabula::odbc {

namespace {
struct Table {
  std::map<int, std::unique_ptr<Connection>> connections;
  int next = 1;
};
Table& table() {
  static Table t;
  return t;
}
}  // namespace

int registerConnection(std::unique_ptr<Connection> connection) {
  int handle = table().next++;
  table().connections[handle] = std::move(connection);
  return handle;
}

Connection* connectionOf(int handle) {
  auto it = table().connections.find(handle);
  return it == table().connections.end() ? nullptr : it->second.get();
}

Status disconnectHandle(int handle) {
  auto it = table().connections.find(handle);
  if (it == table().connections.end())
    return Status::error(ErrorCode::NotFound, "Connection handle " + std::to_string(handle) +
                                                  " is not valid");
  // A connection that is already closed skips this step and is just erased. On failure the return
  // comes before the erase, so the number stays valid.
  if (it->second->connected()) {
    if (Status s = it->second->disconnect(); !s) return s;
  }
  table().connections.erase(it);
  return Status::ok();
}

void releaseHandle(int handle) { table().connections.erase(handle); }

}  // namespace tabula::odbc
