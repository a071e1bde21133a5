/*
 * Turns the diagnostic records of an ODBC handle into one error value, and that value into the
 * Status used elsewhere. Records are read by number until the driver manager reports no more.
 */
#include "tabula/odbc/odbc_error.h"

#include <sqlext.h>

#include <vector>

#include "tabula/odbc/wide_text.h"

namespace tabula::odbc {

std::string trimmed(const std::string& text) {
  const char* ws = " \t\r\n";
  auto b = text.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

OdbcError readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback) {
  OdbcError error;
  std::string joined;
  // Record numbers start at 1; the bound stops the loop after 49 records even if a driver never
  // reports an end.
  for (SQLSMALLINT rec = 1; rec < 50; ++rec) {
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> message(1024);
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    // The reported length leaves out the terminator, so a 1500-character message needs 1501 units.
    // Asking for the same record number again rereads it whole, as reading does not consume
    // records.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, message.data(),
                          static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    std::string text = trimmed(fromWideBuffer(message.data(), message.size()));
    if (rec == 1) {
      error.sqlState = fromWideBuffer(state, 6);
      error.native = static_cast<int>(native);
    }
    if (!text.empty()) {
      if (!joined.empty()) joined += "\n";
      joined += text;
    }
  }
  // The fallback needs both parts missing: a record with a state but a blank message keeps its
  // state and an empty message.
  if (error.sqlState.empty() && joined.empty()) return layerError("HY000", fallback);
  error.message = joined;
  return error;
}

OdbcError layerError(const std::string& sqlState, const std::string& message, int native) {
  return OdbcError{sqlState, native, message};
}

// The SQLSTATE is not carried over, so a caller that needs it must keep the OdbcError.
Status toStatus(const OdbcError& error, ErrorCode code) {
  return Status::error(code, error.message, error.native);
}

}  // namespace tabula::odbc
