#pragma once
// deleterecordstbx and recallrecordstbx: flag rows as deleted, or take the
// flag away, over a scope (All, Rest, Next n, For a condition, While a
// condition) of the current table or cursor. They serve every browse.
// Conditions are compiled as one expression. Single-threaded.

#include <string>

#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace browse {

// frmDeleteRecordsTBX / frmRecallRecordsTBX.
class DeleteRecall : public shell::FormModel {
 public:
  DeleteRecall(bool recall, bool menuVariant, tabula::table::WorkAreaSet& areas);

  bool recall() const { return m_recall; }
  // 1 All, 2 Rest, 3 Next, 4 For, 5 While.
  int opgscope = 3;
  long long txtnext = 1;
  std::string txtfor;
  std::string txtwhile;
  std::string focus = "txtnext";
  bool result = false;

  shell::FormHeights heights() const override { return {200, 200}; }

  // Choosing an option: the number back to 1, both conditions emptied.
  void chooseScope(int option);
  // "Delete" / "Recall".
  void cmdaction();

 private:
  tabula::table::WorkAreaSet& m_areas;
  bool m_recall;
};

bool deleterecordstbx(tabula::table::WorkAreaSet& areas);
bool recallrecordstbx(tabula::table::WorkAreaSet& areas);

}  // namespace browse
