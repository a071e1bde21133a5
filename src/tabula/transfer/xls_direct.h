#pragma once
// The spreadsheet reader's own pass over a workbook. Internal.
//
// FreeXL turns every date cell into text while it opens a workbook, walking
// the calendar one day at a time from 1900: a sheet of dates costs tens of
// thousands of steps a cell. readXlsDirect() reads the cells of the workbooks
// it fully understands itself (the compound document, the Excel 5.0 and 97
// records the writer and common spreadsheet programs write: numbers, RK
// numbers, shared and plain texts, blanks) and converts date serials from the
// cell's number. For anything else (formulas, error or logical cells, rich
// texts, older formats, protected workbooks, small workbooks in the
// small-stream area, date formats it cannot tell apart with certainty,
// damage) it returns nullopt and the caller reads the file through FreeXL,
// which also words every failure.
// The workbook stream is read from the file through a window and one sheet's
// cells are held at a time, beside the shared texts: memory does not grow
// with the number of sheets. (FreeXL holds the whole workbook.)

#include <optional>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/transfer/rows.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer::detail {

// Every sheet is read once to know that it can be, before the first row is
// handed to `take`, then again as its rows are converted: nullopt comes
// before any row was taken.
std::optional<Status> readXlsDirect(const std::vector<FieldSpec>& fields, const std::string& path,
                                    const TakeRows& take);
std::optional<Result<std::vector<Row>>> readXlsDirect(const std::vector<FieldSpec>& fields,
                                                      const std::string& path);

// Reads through FreeXL only (every format it knows).
Status readXlsThroughLibrary(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take);
Result<std::vector<Row>> readXlsThroughLibrary(const std::vector<FieldSpec>& fields,
                                               const std::string& path);

enum class SerialKind { Date, DateTime, Time };

// The text a date cell reads as: yyyy-mm-dd, yyyy-mm-dd hh:mm:ss or hh:mm:ss.
// 1900 system: serial 1 is 1900-01-01, 60 the 1900-02-29 that system counts
// (and the calendar has not), 61 1900-03-01; 1904 system: serial 0 is
// 1904-01-01. Serials below the first day read as the first day. The time is
// the fraction of the day to the nearest second; a fraction that rounds to
// 24:00:00 is the next day's 00:00:00.
void appendSerialText(std::string& out, double serial, SerialKind kind, bool system1904);

}  // namespace tabula::transfer::detail
