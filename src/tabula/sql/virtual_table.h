#pragma once
// Inside the engine: the virtual-table module "tabula" over the table
// engine, and the state the engine shares with it and with the functions.
#include <set>
#include <string>

#include <sqlite3.h>

#include "tabula/sql/engine.h"

namespace tabula::sql {

struct Engine::Internal {
  Engine* engine = nullptr;
  bool creating = false;                     // the engine itself creates or drops a table
  SourceTable* pending = nullptr;            // the table the next CREATE VIRTUAL TABLE is over
  std::set<std::string>* preparing = nullptr;  // tables named by the statement being prepared
  bool writes = false;
  Statement* stepping = nullptr;             // the statement running
  std::set<Statement*> statements;           // statements alive
};

Status registerTableModule(sqlite3* db, Engine& engine);

}  // namespace tabula::sql
