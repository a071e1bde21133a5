#include "tabula/expr/errors.h"

#include <string>

namespace tabula::expr {

namespace {
// Takes the number before the text, while Status::error() wants it last; the text is moved on to
// spare a copy.
Status make(ErrorCode code, int number, std::string text) {
  return Status::error(code, std::move(text), number);
}
// Changes ASCII letters alone and leaves bytes of 0x80 and above as they are, whatever the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}
}  // namespace

Status syntaxError() { return make(ErrorCode::Syntax, kErrSyntax, "Syntax error."); }
Status invalidArgument() {
  return make(ErrorCode::InvalidArgument, kErrInvalidArgument,
              "Function argument value, type, or count is invalid.");
}
Status variableNotFound(std::string_view name) {
  return make(ErrorCode::NotFound, kErrVariableNotFound,
              "Variable '" + upper(name) + "' is not found.");
}
Status aliasNotFound(std::string_view alias) {
  return make(ErrorCode::NotFound, kErrAliasNotFound,
              "Alias '" + upper(alias) + "' is not found.");
}
Status subscriptError() {
  return make(ErrorCode::InvalidArgument, kErrSubscript, "Invalid subscript reference.");
}
Status numericOverflow() {
  return make(ErrorCode::InvalidArgument, kErrNumericOverflow,
              "Numeric overflow. Data was lost.");
}
Status typeMismatch() {
  return make(ErrorCode::Type, kErrTypeMismatch, "Operator/operand type mismatch.");
}
Status notAnArray(std::string_view name) {
  return make(ErrorCode::Type, kErrNotArray, "'" + upper(name) + "' is not an array.");
}
Status tooFewArguments() {
  return make(ErrorCode::InvalidArgument, kErrTooFewArguments, "Too few arguments.");
}
Status tooManyArguments() {
  return make(ErrorCode::InvalidArgument, kErrTooManyArguments, "Too many arguments.");
}
Status missingParen() {
  return make(ErrorCode::Syntax, kErrMissingParen, "Function name is missing ).");
}
Status divisionByZero() {
  return make(ErrorCode::InvalidArgument, kErrDivisionByZero, "Division by zero.");
}
Status tooComplex() {
  return make(ErrorCode::Syntax, kErrTooComplex, "Expression is too complex.");
}
Status stringTooLong() {
  return make(ErrorCode::InvalidArgument, kErrStringTooLong, "String is too long to fit.");
}
Status unknownFunction(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return make(ErrorCode::NotFound, kErrFileNotFound, "File '" + lower + ".prg' does not exist.");
}
Status fileDoesNotExist(std::string_view name) {
  return make(ErrorCode::NotFound, kErrFileNotFound, "File '" + std::string(name) + "' does not exist.");
}
Status invalidDate() {
  return make(ErrorCode::InvalidArgument, kErrInvalidDate,
              "Date/Datetime evaluated to an invalid value.");
}
Status outOfMemory() {
  return make(ErrorCode::InvalidArgument, kErrNoMemory, "Insufficient memory.");
}

}  // namespace tabula::expr
