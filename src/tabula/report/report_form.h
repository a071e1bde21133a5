#pragma once
// The REPORT FORM statement's request in the report engine's terms: the
// definition's file name and the layout options of its clauses. One place
// for the desktop's run and the run without a desktop.

#include <string>

#include "tabula/lang/report_request.h"
#include "tabula/report/layout.h"

namespace tabula::report {

// The definition's name with the extension tbr when it has none.
std::string reportFormFile(const std::string& name);

// Scope, FOR, WHILE, HEADING, NOEJECT and SUMMARY of the request.
LayoutOptions reportFormOptions(const lang::ReportFormRequest& request);

}  // namespace tabula::report
