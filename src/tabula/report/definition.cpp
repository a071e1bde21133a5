#include "tabula/report/definition.h"

namespace tabula::report {

const Band* ReportDefinition::band(BandKind kind, int group) const {
  for (const Band& b : bands)
    if (b.kind == kind && (group < 0 || b.group == group)) return &b;
  return nullptr;
}

Band* ReportDefinition::band(BandKind kind, int group) {
  return const_cast<Band*>(static_cast<const ReportDefinition*>(this)->band(kind, group));
}

Result<ReportDefinition> loadReport(const std::string& path) {
  return Status::error(ErrorCode::Unsupported, "Reports cannot be read yet: " + path);
}

Status saveReport(const ReportDefinition&, const std::string& path) {
  return Status::error(ErrorCode::Unsupported, "Reports cannot be written yet: " + path);
}

ReportDefinition quickReport(const table::Table&) { return {}; }

}  // namespace tabula::report
