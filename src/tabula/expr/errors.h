#pragma once
// The errors of the expression language: the platform's error numbers and the
// texts the user sees. Each helper returns a failed Status.

#include <string_view>

#include "tabula/core/result.h"

namespace tabula::expr {

enum ErrorNumber : int {
  kErrFileNotFound = 1,        // an unknown function is looked for as a program
  kErrSyntax = 10,
  kErrInvalidArgument = 11,
  kErrVariableNotFound = 12,
  kErrAliasNotFound = 13,
  kErrSubscript = 31,
  kErrNumericOverflow = 39,
  kErrNoMemory = 43,
  kErrTypeMismatch = 107,
  kErrNotArray = 176,
  kErrTooFewArguments = 1229,
  kErrTooManyArguments = 1230,
  kErrMissingParen = 1300,
  kErrDivisionByZero = 1307,
  kErrTooComplex = 1601,
  kErrStringTooLong = 1903,
  kErrFieldRead = 1104,        // the table engine could not read a field
  kErrInvalidDate = 2034,
};

Status syntaxError();
Status invalidArgument();
Status variableNotFound(std::string_view name);
Status aliasNotFound(std::string_view alias);
Status subscriptError();
Status numericOverflow();
Status typeMismatch();
Status notAnArray(std::string_view name);
Status tooFewArguments();
Status tooManyArguments();
Status missingParen();
Status divisionByZero();
Status tooComplex();
Status stringTooLong();
Status unknownFunction(std::string_view name);
// "File 'name' does not exist." (error 1).
Status fileDoesNotExist(std::string_view name);
Status invalidDate();
Status outOfMemory();

}  // namespace tabula::expr
