#pragma once
// Inside the engine: the virtual-table module "tabula" over the table
// engine, and the state the engine shares with it and with the functions.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "tabula/sql/engine.h"
#include "tabula/table/index_hooks.h"

namespace tabula::sql {

struct Engine::Internal {
  Engine* engine = nullptr;
  bool creating = false;                     // the engine itself creates or drops a table
  SourceTable* pending = nullptr;            // the table the next CREATE VIRTUAL TABLE is over
  std::set<std::string>* preparing = nullptr;  // tables named by the statement being prepared
  bool writes = false;
  Statement* stepping = nullptr;             // the statement running
  std::set<Statement*> statements;           // statements alive
  // The table engine's refusal of the running statement's write, when it
  // has a number or is a stop (Statement::step() returns it so).
  Status writeFailure;
  // Shared indexes the tag walks hold for reading (beginReading()) within
  // the running step; the step lets them go when it returns, so that no
  // lock stays while the caller has the row. `readingSpan` counts those
  // ends: a walk that took its hold in an earlier span holds nothing now.
  std::vector<table::StructuralIndex*> reading;
  // The running statement's number (one more for each statement started)
  // and the rows it wrote a second time, which SQLite counts twice.
  std::uint64_t statementSerial = 0;
  std::int64_t rewrites = 0;
  std::uint64_t readingSpan = 0;
  void stopAllReading() {
    for (table::StructuralIndex* index : reading) index->endReading();
    reading.clear();
    ++readingSpan;
  }
};

Status registerTableModule(sqlite3* db, Engine& engine);

}  // namespace tabula::sql
