#pragma once
// What a REPORT FORM statement asks of the report runner that the host
// installs (Runner::setReportHook). The runner parses the statement and
// evaluates its names; the host runs the report over the work area.

#include <string>

namespace tabula::lang {

struct ReportFormRequest {
  std::string file;        // the report definition, as named (extension .tbr added when missing)
  int workArea = 0;        // the work area the report runs over (the current one)
  // Scope: ALL (default), NEXT n, RECORD n or REST, with n in `scopeCount`.
  enum class Scope { All, Next, Record, Rest } scope = Scope::All;
  long long scopeCount = 0;
  std::string forExpr;     // FOR condition text, or empty
  std::string whileExpr;   // WHILE condition text, or empty
  std::string heading;     // HEADING text (evaluated), or empty
  bool noEject = false;
  bool summary = false;
  bool preview = false;
  bool toPrinter = false;
  bool prompt = false;     // TO PRINTER PROMPT: the printer dialog first
  bool noConsole = false;
  std::string toFile;      // TO FILE f: the report as text
  std::string toPdf;       // TO PDF f
  // The record pointer goes back where it was (the desktop's Report Form
  // dialog); otherwise it is left where the scope ended, as REPORT FORM does.
  bool keepPointer = false;
};

}  // namespace tabula::lang
