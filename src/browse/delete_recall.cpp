/*
 * Drives one dialog model for two opposite jobs, flagging rows as deleted and taking that flag
 * away, with m_recall choosing the texts and the table call. The two entry functions build the
 * model, show it and return its result, which turns true only after at least one row was changed.
 * The button's method turns the chosen option into a Scope, compiles a condition where the option
 * needs one, and applies both to the table in work area 0. Refused input leaves the form open,
 * with focus naming the box to correct.
 */
#include "browse/delete_recall.h"

#include <optional>
#include <stdexcept>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/expr/expression.h"

namespace browse {

using shell::MessageIcon;

DeleteRecall::DeleteRecall(bool recall, bool menuVariant, tabula::table::WorkAreaSet& areas)
    : FormModel(recall ? "frmRecallRecordsTBX" : "frmDeleteRecordsTBX", menuVariant),
      m_areas(areas),
      m_recall(recall) {
  ccaption = recall ? "Recall Deleted Records" : "Delete Records";
}

// A number outside 1 to 5 changes nothing, so the earlier choice and its inputs stay. All and Rest
// have no input box, so for them the focus goes to the button.
void DeleteRecall::chooseScope(int option) {
  QM_TRACE_AS("opgscope.interactivechange");
  if (option < 1 || option > 5) return;
  opgscope = option;
  txtnext = 1;
  txtfor.clear();
  txtwhile.clear();
  focus = option == 3 ? "txtnext" : option == 4 ? "txtfor" : option == 5 ? "txtwhile" : "cmdaction";
}

void DeleteRecall::cmdaction() {
  QM_TRACE_AS(m_recall ? "cmdrecall.click" : "cmddelete.click");
  using tabula::table::Scope;
  Scope scope;
  // Declared outside the switch because scope keeps a pointer to the compiled condition, which
  // must live until recallRows or deleteRows has returned.
  std::optional<tabula::expr::CompiledExpression> condition;
  auto compileCondition = [&](const std::string& box, const std::string& boxName) -> bool {
    const std::string text = shell::alltrim(box);
    if (text.empty()) {
      focus = boxName;
      shell::messageBox(ccaption, "Condition not specified.", MessageIcon::Stop);
      return false;
    }
    auto ctx = m_areas.context();
    auto compiled = tabula::expr::compileExpression(text, ctx);
    // A result type of Null passes along with Logical; a numeric or text result is refused before
    // a row is touched.
    if (!compiled || (compiled->resultType() != tabula::ValueType::Logical &&
                      compiled->resultType() != tabula::ValueType::Null)) {
      focus = boxName;
      shell::messageBox(ccaption, "Invalid condition.", MessageIcon::Stop);
      return false;
    }
    condition = std::move(compiled.value());
    return true;
  };
  switch (opgscope) {
    case 1: scope.kind = Scope::Kind::All; break;
    case 2: scope.kind = Scope::Kind::Rest; break;
    case 3:
      // Must come before the cast: txtnext is signed, and -1 would turn into a huge unsigned
      // count.
      if (txtnext < 1) {
        focus = "txtnext";
        shell::messageBox(ccaption, "Invalid Number.", MessageIcon::Stop);
        return;
      }
      scope.kind = Scope::Kind::Next;
      scope.count = static_cast<std::uint64_t>(txtnext);
      break;
    case 4:
      if (!compileCondition(txtfor, "txtfor")) return;
      scope.kind = Scope::Kind::All;
      scope.forCondition = &*condition;
      break;
    default:
      if (!compileCondition(txtwhile, "txtwhile")) return;
      // While begins at the current row, hence Rest; For above tests the whole table, hence All.
      scope.kind = Scope::Kind::Rest;
      scope.whileCondition = &*condition;
      break;
  }
  auto* t = m_areas.table(0);
  if (!t) return;
  auto ctx = m_areas.context();
  auto affected = m_recall ? t->recallRows(scope, ctx) : t->deleteRows(scope, ctx);
  if (!affected) {
    if (opgscope >= 4) {
      focus = opgscope == 4 ? "txtfor" : "txtwhile";
      shell::messageBox(ccaption, "Invalid condition.", MessageIcon::Stop);
      return;
    }
    // Not a condition: the table itself refused (a table that cannot be written).
    throw std::runtime_error(affected.status().message());
  }
  const std::string reportCaption = m_recall ? " Recall Records" : " Delete Records";
  // Nothing changed, so the form stays open and result stays false.
  if (*affected == 0) {
    shell::messageBox(reportCaption,
                      m_recall ? "There was no records to be Recalled." : "There is no records to be Deleted.",
                      MessageIcon::Information);
    return;
  }
  shell::messageBox(reportCaption,
                    shell::groupedCount(*affected) +
                        (m_recall ? " records successfully Recalled." : " records successfully Deleted."),
                    MessageIcon::Information);
  result = true;
  release();
}

static bool deleteOrRecall(bool recall, tabula::table::WorkAreaSet& areas) {
  DeleteRecall form(recall, shell::globals().gformshavemenus, areas);
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
  return form.result;
}

bool deleterecordstbx(tabula::table::WorkAreaSet& areas) {
  QM_TRACE();
  return deleteOrRecall(false, areas);
}

bool recallrecordstbx(tabula::table::WorkAreaSet& areas) {
  QM_TRACE();
  return deleteOrRecall(true, areas);
}

}  // namespace browse
