#pragma once
// OdbcError: what a driver (or the driver manager, or this layer) said about
// the last failure on a handle: SQLSTATE, native error number and message.
//
// The message is trimmed of surrounding blanks and line breaks; inner line
// breaks are the driver's own (PostgreSQL's server errors span two lines).
// A connection keeps its last error until the next failing call.

#include "tabula/odbc/sql_api.h"

#include <string>

#include "tabula/core/result.h"

namespace tabula::odbc {

struct OdbcError {
  std::string sqlState;  // five characters; empty when nothing failed
  int native = 0;        // the driver's error number
  std::string message;

  bool empty() const { return sqlState.empty() && message.empty(); }
};

// Reads every diagnostic record of `handle` (type SQL_HANDLE_...). The first
// record gives state and number; the messages of all records are joined by
// line breaks. Returns an error with state HY000 and `fallback` as message
// when the handle holds no record.
OdbcError readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                          const std::string& fallback = "Unknown ODBC error");

// An error raised by this layer itself (not by a driver).
OdbcError layerError(const std::string& sqlState, const std::string& message, int native = 0);

// The Status form: code Remote, the native number, the message.
Status toStatus(const OdbcError& error, ErrorCode code = ErrorCode::Remote);

std::string trimmed(const std::string& text);

}  // namespace tabula::odbc
