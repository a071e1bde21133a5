#pragma once
// The column lists written to files: listoftablescopyattr (the table list's
// Copy List, the columns of every shown table in one fitted list) and
// tablecopyattr (the attributes dialog's Copy To). Both hand a cursor to the
// result-set export dialog. Single-threaded.

#include <string>
#include <vector>

#include "explorer/catalogue.h"
#include "explorer/table_attributes.h"
#include "tabula/table/work_areas.h"

namespace explorer {

// One row of the collecting list CurTableAttr (a blank row has all empty).
struct TableAttrRow {
  std::string tablename;
  std::string columnname;
  std::string type;
  long long length = 0;
  long long scale = 0;
  std::string nulls;
};

// The rows of CurTableFit as texts, in field order, each padded to its field's width.
std::vector<std::vector<std::string>> fittedRows(const std::vector<TableAttrRow>& rows);

void listoftablescopyattr(tabula::table::WorkAreaSet& areas, const std::vector<CatalogueTable>& tables);
void tablecopyattr(tabula::table::WorkAreaSet& areas, const CatalogueTable& table,
                   const std::vector<ColumnRow>& columns);

}  // namespace explorer
