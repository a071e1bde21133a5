#pragma once
// The errors of the command language: numbers and texts (the expression
// language's are in tabula/expr/errors.h).

#include <string>
#include <string_view>

#include "tabula/core/result.h"

namespace tabula::lang {

enum ErrorNumber : int {
  kErrEndOfFile = 4,
  kErrRecordOutOfRange = 5,
  kErrUnrecognizedVerb = 16,
  kErrLineTooLong = 18,
  kErrNoOrder = 26,
  kErrUnrecognizedPhrase = 36,
  kErrBeginningOfFile = 38,
  kErrContinueWithoutLocate = 42,
  kErrNoTable = 52,
  kErrFileInUseByAnother = 108,
  kErrRecordInUseByAnother = 109,
  kErrCannotUpdateCursor = 111,
  kErrNesting = 96,
  kErrMissingClause = 1213,
  kErrDoTooDeep = 1650,
  kErrNoCollation = 1915,
  kErrNotSupported = 1999,
};

inline Status langError(int number, std::string text, ErrorCode code = ErrorCode::Syntax) {
  return Status::error(code, std::move(text), number);
}
inline Status unrecognizedVerb() { return langError(kErrUnrecognizedVerb, "Unrecognized command verb."); }
inline Status unrecognizedPhrase() {
  return langError(kErrUnrecognizedPhrase, "Command contains unrecognized phrase/keyword.");
}
inline Status notSupported() { return langError(kErrNotSupported, "Command is not supported.", ErrorCode::Unsupported); }
inline Status missingClause() { return langError(kErrMissingClause, "Command is missing required clause."); }
inline Status nesting(std::string text) { return langError(kErrNesting, std::move(text)); }
inline Status lineTooLong() { return langError(kErrLineTooLong, "Line is too long."); }
inline Status noTable() {
  return langError(kErrNoTable, "No table is open in the current work area.", ErrorCode::NotFound);
}
inline Status endOfFile() { return langError(kErrEndOfFile, "End of file encountered.", ErrorCode::NotFound); }
inline Status beginningOfFile() {
  return langError(kErrBeginningOfFile, "Beginning of file encountered.", ErrorCode::NotFound);
}
inline Status recordOutOfRange() {
  return langError(kErrRecordOutOfRange, "Record is out of range.", ErrorCode::InvalidArgument);
}
inline Status noOrder() { return langError(kErrNoOrder, "Table has no index order set.", ErrorCode::InvalidArgument); }
inline Status continueWithoutLocate() {
  return langError(kErrContinueWithoutLocate, "CONTINUE without LOCATE.", ErrorCode::InvalidArgument);
}
// A lock of a shared table that another user's lock kept out (after the
// attempts SET REPROCESS allows).
inline Status fileInUseByAnother() {
  return langError(kErrFileInUseByAnother, "File is in use by another user.", ErrorCode::Io);
}
inline Status recordInUseByAnother() {
  return langError(kErrRecordInUseByAnother, "Record is in use by another user.", ErrorCode::Io);
}
// A change of a read-only cursor's rows (a query's result without READWRITE).
inline Status cannotUpdateCursor() {
  return langError(kErrCannotUpdateCursor, "Cannot update the cursor.", ErrorCode::ReadOnly);
}
inline Status doTooDeep() { return langError(kErrDoTooDeep, "DO nesting is too deep.", ErrorCode::InvalidArgument); }

}  // namespace tabula::lang
