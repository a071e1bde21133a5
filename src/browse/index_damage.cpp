#include "browse/index_damage.h"

namespace browse {

namespace {

bool isIndexDamage(const tabula::Status& s) {
  if (s.code() != tabula::ErrorCode::Corrupt) return false;
  const std::string& m = s.message();
  return m.rfind("Index file ", 0) == 0 || (m.rfind("Tag ", 0) == 0 && m.find(" of index file ") != std::string::npos);
}

}  // namespace

std::string withIndexRemedy(const tabula::Status& s, const tabula::table::Table& table) {
  std::string text = s.message();
  // An index in memory (a cursor's) is built again by Index On, not repaired.
  if (!isIndexDamage(s) || table.tablePath().empty()) return text;
  if (table.exclusive()) return text + "\r\rChoose Reindex to rebuild the index.";
  return text +
         "\r\rTo rebuild the index, open the table Exclusive and choose Reindex, or close the table and run:\r"
         "quillmoss-cli table reindex \"" +
         table.tablePath() + "\"";
}

}  // namespace browse
