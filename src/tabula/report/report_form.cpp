#include "tabula/report/report_form.h"

#include <filesystem>

namespace tabula::report {

std::string reportFormFile(const std::string& name) {
  const std::filesystem::path p(name);
  if (p.has_extension()) return name;
  return name + ".tbr";
}

LayoutOptions reportFormOptions(const lang::ReportFormRequest& request) {
  LayoutOptions o;
  using S = lang::ReportFormRequest::Scope;
  switch (request.scope) {
    case S::All: o.scope = LayoutOptions::Scope::All; break;
    case S::Next: o.scope = LayoutOptions::Scope::Next; break;
    case S::Record: o.scope = LayoutOptions::Scope::Record; break;
    case S::Rest: o.scope = LayoutOptions::Scope::Rest; break;
  }
  o.scopeCount = request.scopeCount;
  o.forExpr = request.forExpr;
  o.whileExpr = request.whileExpr;
  o.heading = request.heading;
  o.noEject = request.noEject;
  o.summary = request.summary;
  o.leaveAtScopeEnd = !request.keepPointer;
  return o;
}

}  // namespace tabula::report
