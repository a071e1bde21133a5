#include "tabula/sql/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "tabula/core/environment.h"
#include "tabula/os/os.h"
#include "tabula/sql/functions.h"
#include "tabula/sql/sql_text.h"
#include "tabula/sql/values.h"
#include "tabula/sql/virtual_table.h"

namespace tabula::sql {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int authorize(void* user, int action, const char* a1, const char* a2, const char* a3, const char* a4) {
  auto* in = static_cast<Engine::Internal*>(user);
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return SQLITE_DENY;
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE: return in->creating ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (a2 && (sameWord(a2, "load_extension") || sameWord(a2, "fts3_tokenizer") || sameWord(a2, "readfile") ||
                 sameWord(a2, "writefile")))
        return SQLITE_DENY;
      return SQLITE_OK;
    case SQLITE_READ:
      if (a1 && in->preparing) in->preparing->insert(lower(a1));
      return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (a1 && in->preparing && std::string_view(a1).rfind("sqlite_", 0) != 0) {
        in->preparing->insert(lower(a1));
        in->writes = true;
      }
      return SQLITE_OK;
    default: return SQLITE_OK;
  }
  (void)a3;
  (void)a4;
}

// Splits off the first statement of `sql` at a semicolon outside strings,
// quoted names and comments.
std::size_t statementEnd(std::string_view sql) {
  for (const Token& t : tokenize(sql))
    if (t.kind == Token::Punct && t.text == ";") return t.offset + 1;
  return sql.size();
}

bool blankStatement(std::string_view sql) {
  for (const Token& t : tokenize(sql))
    if (t.kind != Token::Space && !(t.kind == Token::Punct && t.text == ";")) return false;
  return true;
}

std::vector<std::string> searchDirectories(const EngineOptions& o) {
  if (!o.directories.empty()) return o.directories;
  const Environment& env = Environment::current();
  std::vector<std::string> dirs;
  dirs.push_back(env.defaultDirectory.empty() ? fs::current_path().string() : env.defaultDirectory);
  std::string part;
  for (char c : env.path + ";") {
    if (c == ';' || c == ',') {
      std::size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
      if (a != std::string::npos) {
        std::string d = part.substr(a, b - a + 1);
        fs::path p(d);
        if (p.is_relative()) p = fs::path(dirs.front()) / p;
        dirs.push_back(p.string());
      }
      part.clear();
    } else {
      part += c;
    }
  }
  return dirs;
}

// A file `name` in `dir`: the exact name, else the one entry whose name
// differs from it only in case.
std::optional<std::string> fileIn(const std::string& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = fs::path(dir) / name;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  std::optional<std::string> hit;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (sameWord(entry, name) && it->is_regular_file(ec)) {
      if (hit) return std::nullopt;  // two spellings: neither is meant more
      hit = it->path().string();
    }
  }
  return hit;
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : p.string();
}

}  // namespace

std::string lastError(sqlite3* db) {
  std::string m = sqlite3_errmsg(db);
  if (m == "interrupted") return "Statement interrupted.";
  if (m == "not authorized") return "The statement uses what the SQL engine does not allow here (ATTACH, DETACH, extensions).";
  if (!m.empty() && m.back() != '.') m += '.';
  if (!m.empty()) m[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
  return m;
}

Result<std::unique_ptr<Engine>> Engine::open(EngineOptions options) {
  std::unique_ptr<Engine> e(new Engine());
  e->m_options = std::move(options);
  e->m_internal = std::make_unique<Internal>();
  e->m_internal->engine = e.get();
  int rc = sqlite3_open_v2(":memory:", &e->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                           nullptr);
  if (rc != SQLITE_OK) return Status::error(ErrorCode::Io, "The SQL engine could not start.");
  sqlite3_extended_result_codes(e->m_db, 0);
  sqlite3_db_config(e->m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(e->m_db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(e->m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(e->m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(e->m_db, SQLITE_LIMIT_ATTACHED, 0);
  if (Status s = registerTableModule(e->m_db, *e); !s) return s;
  if (Status s = registerFunctions(e->m_db, *e); !s) return s;
  sqlite3_set_authorizer(e->m_db, authorize, e->m_internal.get());
  if (e->m_options.poll)
    sqlite3_progress_handler(
        e->m_db, 4000,
        [](void* p) -> int {
          auto* engine = static_cast<Engine*>(p);
          if (!engine->options().poll()) return 0;
          engine->m_interrupted.store(true);
          return 1;
        },
        e.get());
  return e;
}

Engine::~Engine() {
  if (m_db) sqlite3_close_v2(m_db);
}

void Engine::interrupt() {
  m_interrupted.store(true);
  if (m_db) sqlite3_interrupt(m_db);
}

SourceTable* Engine::source(std::string_view name) {
  auto it = m_sources.find(lower(name));
  return it == m_sources.end() ? nullptr : it->second.get();
}

void Engine::releaseTables() {
  std::set<std::string> inUse;
  for (Statement* s : m_internal->statements) inUse.insert(s->m_tables.begin(), s->m_tables.end());
  std::vector<std::string> drop;
  for (auto& [key, src] : m_sources)
    if (!inUse.count(key)) drop.push_back(key);
  for (const std::string& key : drop) {
    std::string name = m_sources[key]->name;
    m_internal->creating = true;
    std::string stmt = "DROP TABLE IF EXISTS main." + quoteName(name);
    sqlite3_exec(m_db, stmt.c_str(), nullptr, nullptr, nullptr);
    m_internal->creating = false;
    m_sources.erase(key);
  }
}

Result<std::unique_ptr<SourceTable>> Engine::findTable(const std::string& name) {
  auto src = std::make_unique<SourceTable>();
  src->name = name;
  // An alias of the session.
  if (table::WorkAreaSet* areas = m_options.areas) {
    int area = areas->areaOf(name);
    if (area > 0 && sameWord(areas->alias(area), name) && areas->table(area)) {
      src->table = areas->table(area);
      src->display = areas->alias(area);
      return src;
    }
  }
  // A file.
  std::string file = name;
  bool isPath = name.find('/') != std::string::npos || name.find(fs::path::preferred_separator) != std::string::npos;
  fs::path asPath(name);
  if (!asPath.has_extension()) file += ".dbf";
  std::vector<std::string> dirs = searchDirectories(m_options);
  std::optional<std::string> found;
  if (isPath || fs::path(file).is_absolute()) {
    fs::path p(file);
    if (p.is_relative()) p = fs::path(dirs.front()) / p;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) found = p.string();
    else if (auto f = fileIn(p.parent_path().string(), p.filename().string())) found = f;
  } else {
    for (const std::string& d : dirs)
      if ((found = fileIn(d, file))) break;
  }
  if (!found)
    return Status::error(ErrorCode::NotFound,
                         fmt::format("Table {} is not found: no alias of that name is open and there is no file {}.",
                                     name, isPath ? file : fmt::format("{} in {}", file, dirs.front())));
  const std::string path = canonical(*found);
  src->display = fs::path(*found).filename().string();
  // A file already open: in a work area of the session, or for another name
  // in this engine.
  if (table::WorkAreaSet* areas = m_options.areas)
    for (int a = 1; a <= 32767 && a < areas->unusedArea() + 256; ++a)
      if (table::Table* t = areas->table(a); t && !t->isCursor() && os::samePath(canonical(t->tablePath()), path)) {
        src->table = t;
        return src;
      }
  for (auto& [key, other] : m_sources)
    if (other->table && !other->table->isCursor() && os::samePath(canonical(other->table->tablePath()), path)) {
      src->table = other->table;
      return src;
    }
  table::OpenOptions o;
  o.readOnly = m_options.readOnly;
  o.exclusive = m_options.exclusive;
  auto opened = table::Table::open(*found, o);
  if (!opened && !o.readOnly) {
    std::error_code ec;
    auto perms = fs::status(*found, ec).permissions();
    if (!ec && (perms & fs::perms::owner_write) == fs::perms::none) {
      o.readOnly = true;
      opened = table::Table::open(*found, o);
    }
  }
  if (!opened) return Status::error(opened.status().code(), fmt::format("Table {}: {}", name, opened.status().message()));
  if (!(*opened)->damage().empty())
    return Status::error(ErrorCode::Corrupt,
                         fmt::format("Table {} is damaged: {}", src->display, (*opened)->damage().front()));
  src->owned = std::move(*opened);
  src->table = src->owned.get();
  return src;
}

Result<table::Table*> Engine::table(const std::string& name) {
  if (SourceTable* src = source(name)) return src->table;
  if (Status s = resolve(name); !s) return s;
  return source(name)->table;
}

Status Engine::resolve(const std::string& name) {
  auto src = findTable(name);
  if (!src) return src.status();
  SourceTable* raw = src->get();
  m_sources[lower(name)] = std::move(*src);
  m_internal->pending = raw;
  m_internal->creating = true;
  std::string stmt = "CREATE VIRTUAL TABLE main." + quoteName(name) + " USING tabula";
  char* err = nullptr;
  int rc = sqlite3_exec(m_db, stmt.c_str(), nullptr, nullptr, &err);
  m_internal->creating = false;
  m_internal->pending = nullptr;
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "the table could not be read";
    sqlite3_free(err);
    m_sources.erase(lower(name));
    return Status::error(ErrorCode::Corrupt, fmt::format("Table {}: {}", name, msg));
  }
  return Status::ok();
}

Result<std::unique_ptr<Statement>> Engine::prepare(std::string_view sql, std::size_t* rest) {
  std::size_t end = statementEnd(sql);
  if (rest) *rest = end;
  std::string text(sql.substr(0, end));
  std::string rewritten = rewriteStatement(text);
  std::unique_ptr<Statement> st(new Statement());
  st->m_engine = this;
  st->m_text = text;
  std::set<std::string> tried;
  for (;;) {
    std::set<std::string> names;
    m_internal->preparing = &names;
    m_internal->writes = false;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, rewritten.c_str(), static_cast<int>(rewritten.size()), &stmt, nullptr);
    m_internal->preparing = nullptr;
    if (rc == SQLITE_OK) {
      if (!stmt) return Status::error(ErrorCode::Syntax, "The statement is empty.");
      st->m_stmt = stmt;
      for (const std::string& n : names)
        if (m_sources.count(n)) st->m_tables.insert(n);
      break;
    }
    std::string msg = sqlite3_errmsg(m_db);
    constexpr std::string_view kNoTable = "no such table: ";
    if (msg.rfind(kNoTable, 0) == 0) {
      std::string name = msg.substr(kNoTable.size());
      if (!tried.insert(name).second)
        return Status::error(ErrorCode::NotFound, fmt::format("Table {} is not found.", name));
      Status s = Status::ok();
      if (!source(name)) s = resolve(name);
      if (!s && (sameWord(name.substr(0, 5), "main.") || sameWord(name.substr(0, 5), "temp."))) {
        std::string bare = name.substr(5);
        tried.insert(bare);
        Status again = source(bare) ? Status::ok() : resolve(bare);
        if (again) s = again;
      }
      if (!s) return s;
      continue;
    }
    return Status::error(ErrorCode::Syntax, lastError(m_db));
  }
  m_internal->statements.insert(st.get());
  if (Status s = st->describe(); !s) return s;
  return st;
}

Result<std::int64_t> Engine::execute(std::string_view sql) {
  std::int64_t changes = 0;
  while (!blankStatement(sql)) {
    std::size_t rest = 0;
    auto st = prepare(sql, &rest);
    if (!st) return st.status();
    for (;;) {
      auto row = (*st)->step();
      if (!row) return row.status();
      if (!*row) break;
    }
    changes = (*st)->changes();
    sql = sql.substr(rest);
  }
  return changes;
}

// ---------------------------------------------------------------- Statement

Statement::~Statement() {
  if (m_engine) m_engine->m_internal->statements.erase(this);
  if (m_stmt) sqlite3_finalize(m_stmt);
}

Status Statement::describe() {
  int n = sqlite3_column_count(m_stmt);
  m_columns.clear();
  for (int i = 0; i < n; ++i) {
    ColumnInfo c;
    const char* name = sqlite3_column_name(m_stmt, i);
    c.name = name ? name : "";
    const char* tab = sqlite3_column_table_name(m_stmt, i);
    const char* origin = sqlite3_column_origin_name(m_stmt, i);
    if (tab && origin) {
      if (SourceTable* src = m_engine->source(tab)) {
        table::FieldIndex f = src->table->fieldIndex(origin);
        if (f >= 0) {
          c.field = src->table->fields()[static_cast<std::size_t>(f)];
          c.table = src->name;
        }
      }
    }
    m_columns.push_back(std::move(c));
  }
  return Status::ok();
}

bool Statement::readsOnly() const { return sqlite3_stmt_readonly(m_stmt) != 0; }
int Statement::parameterCount() const { return sqlite3_bind_parameter_count(m_stmt); }

std::string Statement::parameterName(int i) const {
  const char* n = sqlite3_bind_parameter_name(m_stmt, i);
  if (!n || !*n || n[0] == '?') return {};
  return std::string(n + 1);
}

int Statement::parameterIndex(std::string_view name) const {
  if (!name.empty() && (name[0] == ':' || name[0] == '@' || name[0] == '$')) name.remove_prefix(1);
  for (int i = 1; i <= parameterCount(); ++i)
    if (sameWord(parameterName(i), name)) return i;
  return 0;
}

Status Statement::bind(int i, const Value& v) {
  int rc = bindValue(m_stmt, i, v);
  if (rc != SQLITE_OK)
    return Status::error(ErrorCode::InvalidArgument, fmt::format("Parameter {} cannot be bound: {}", i,
                                                                 sqlite3_errstr(rc)));
  return Status::ok();
}

Status Statement::clearBindings() {
  sqlite3_clear_bindings(m_stmt);
  return Status::ok();
}

Result<bool> Statement::step() {
  Engine::Internal& in = *m_engine->m_internal;
  Statement* outer = in.stepping;
  in.stepping = this;
  if (sqlite3_stmt_busy(m_stmt) == 0) {
    m_engine->m_interrupted.store(false);
    ++in.statementSerial;
    in.rewrites = 0;
  }
  in.writeFailure = Status::ok();
  int rc = sqlite3_step(m_stmt);
  in.stepping = outer;
  // The tag walks' reading locks last no longer than the step.
  if (!outer) in.stopAllReading();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    // A row the statement wrote again (UPDATE ... FROM) counts once.
    m_changes = readsOnly() ? 0 : std::max<std::int64_t>(0, sqlite3_changes64(m_engine->m_db) - in.rewrites);
    sqlite3_reset(m_stmt);
    return false;
  }
  std::string msg = lastError(m_engine->m_db);
  bool cancelled = rc == SQLITE_INTERRUPT || m_engine->m_interrupted.load();
  sqlite3_reset(m_stmt);
  m_engine->m_interrupted.store(false);
  if (cancelled) return Status::error(ErrorCode::Cancelled, "Statement interrupted.");
  // A write refused for another user's lock keeps its number (109 for a
  // record, 108 for the header); a stop while waiting for it stays a stop.
  Status cause = std::exchange(in.writeFailure, Status::ok());
  if (cause.code() == ErrorCode::Cancelled) return cause;
  if (!cause.isOk()) return Status::error(cause.code(), msg, cause.number());
  return Status::error(ErrorCode::InvalidArgument, msg);
}

Status Statement::reset() {
  sqlite3_reset(m_stmt);
  return Status::ok();
}

int Statement::columnCount() const { return static_cast<int>(m_columns.size()); }
const ColumnInfo& Statement::column(int i) const { return m_columns[static_cast<std::size_t>(i)]; }
sqlite3_value* Statement::sqlValue(int i) const { return sqlite3_column_value(m_stmt, i); }
Value Statement::value(int i) const { return plainValue(sqlite3_column_value(m_stmt, i)); }
bool Statement::isNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }

std::string Statement::text(int i) const {
  const unsigned char* t = sqlite3_column_text(m_stmt, i);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)));
}

}  // namespace tabula::sql
