/*
 * Allocates one ODBC environment handle on first use and lists data sources and drivers from it. A
 * failed allocation is kept as a status, and both lists then come back empty instead of calling
 * the driver manager. One mutex guards the listing calls and the installed prompt, and the prompt
 * gets freshly read lists each time it is asked.
 */
#include "tabula/odbc/environment.h"

#include <sqlext.h>

#include "tabula/odbc/odbc_error.h"
#include "tabula/odbc/wide_text.h"

namespace tabula::odbc {

Environment& Environment::instance() {
  static Environment env;
  return env;
}

Environment::Environment() {
  // On failure the handle is reset to null, which is the value the listing methods test.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
    m_env = SQL_NULL_HENV;
    m_status = Status::error(ErrorCode::Remote, "The ODBC driver manager could not be initialised");
    return;
  }
  // The version has to be set before any connection handle is allocated from the environment; the
  // driver manager refuses that allocation otherwise.
  SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
}

Environment::~Environment() {
  // The environment lives until the process ends; connections still open then
  // are the drivers' business (freeing here could run after their unloading).
}

std::vector<DataSourceInfo> Environment::dataSources() const {
  std::vector<DataSourceInfo> out;
  if (m_env == SQL_NULL_HENV) return out;
  // The driver manager keeps the position of a listing in the environment handle, so two threads
  // stepping through it at once would disturb each other's sequence.
  std::lock_guard lock(m_mutex);
  // Two passes, because the record itself does not say whether a source is a user or a system one;
  // the scope that started the pass does.
  for (SQLUSMALLINT scope : {SQLUSMALLINT(SQL_FETCH_FIRST_USER), SQLUSMALLINT(SQL_FETCH_FIRST_SYSTEM)}) {
    SQLUSMALLINT direction = scope;
    for (;;) {
      SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {0};
      SQLWCHAR description[512] = {0};
      SQLSMALLINT nameLength = 0, descriptionLength = 0;
      SQLRETURN rc = SQLDataSourcesW(m_env, direction, name, SQL_MAX_DSN_LENGTH + 1, &nameLength,
                                     description, 512, &descriptionLength);
      if (!SQL_SUCCEEDED(rc)) break;
      out.push_back({fromWideBuffer(name, SQL_MAX_DSN_LENGTH + 1), fromWideBuffer(description, 512),
                     scope == SQL_FETCH_FIRST_SYSTEM});
      // After a scoped first fetch, SQL_FETCH_NEXT stays within that scope.
      direction = SQL_FETCH_NEXT;
    }
  }
  return out;
}

std::vector<DriverInfo> Environment::drivers() const {
  std::vector<DriverInfo> out;
  if (m_env == SQL_NULL_HENV) return out;
  std::lock_guard lock(m_mutex);
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR name[256] = {0};
    SQLWCHAR attributes[2048] = {0};
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    SQLRETURN rc = SQLDriversW(m_env, direction, name, 256, &nameLength, attributes, 2048,
                               &attributesLength);
    if (!SQL_SUCCEEDED(rc)) break;
    DriverInfo info;
    info.name = fromWideBuffer(name, 256);
    // Attributes are NUL-separated, ending with an empty one.
    std::size_t i = 0;
    // For "A=1", NUL, "B=2", NUL, NUL the first pass takes offsets 0 to 3, the step over the NUL
    // gives 4, the second takes 4 to 7, and the NUL at 8 ends the loop.
    while (i < 2048 && attributes[i] != 0) {
      std::size_t start = i;
      while (i < 2048 && attributes[i] != 0) ++i;
      info.attributes.push_back(fromWide(attributes + start, i - start));
      ++i;
    }
    out.push_back(std::move(info));
    direction = SQL_FETCH_NEXT;
  }
  return out;
}

void Environment::setDataSourcePrompt(DataSourcePrompt prompt) {
  std::lock_guard lock(m_mutex);
  m_prompt = std::move(prompt);
}

std::optional<std::string> Environment::promptForConnectString() const {
  DataSourcePrompt prompt;
  {
    // The prompt is copied and the lock released before the call: dataSources() and drivers() take
    // the same non-recursive mutex, and the chooser may stay open for long.
    std::lock_guard lock(m_mutex);
    prompt = m_prompt;
  }
  if (!prompt) return std::nullopt;
  return prompt(dataSources(), drivers());
}

}  // namespace tabula::odbc
