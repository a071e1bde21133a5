#include "shell/general_settings.h"

#include <algorithm>
#include <cassert>

#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/preferences.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"

namespace shell {

namespace {

// Choice n stands for entry n - 1, so this order must match the Date captions in rowCaptions and
// the tips in dateToolTip. Choice 3, for example, is Mdy, " MDY " and " mm/dd/yy ".
constexpr tabula::DateFormat kDateFormats[GeneralSettings::kDateChoices] = {
    tabula::DateFormat::Ansi,    tabula::DateFormat::Dmy,      tabula::DateFormat::Mdy,
    tabula::DateFormat::Ymd,     tabula::DateFormat::British,  tabula::DateFormat::French,
    tabula::DateFormat::Japan,   tabula::DateFormat::Usa,      tabula::DateFormat::American,
    tabula::DateFormat::German,  tabula::DateFormat::Italian};

// A template so that one row table serves both directions: a const environment yields const bool*
// for choiceOf, a mutable one bool* for applyChoice. Null means the row is not an on/off switch,
// and the callers go on to their own switch.
template <typename Env>
auto onOffSwitch(Env& env, int row) -> decltype(&env.ansi) {
  switch (row) {
    case GeneralSettings::Ansi: return &env.ansi;
    case GeneralSettings::Century: return &env.century;
    case GeneralSettings::Safety: return &env.safety;
    case GeneralSettings::Seconds: return &env.seconds;
    case GeneralSettings::Deleted: return &env.deleted;
    case GeneralSettings::Exact: return &env.exact;
    case GeneralSettings::Exclusive: return &env.exclusive;
    default: return nullptr;
  }
}

}  // namespace

int choiceOf(const tabula::Environment& env, int row) {
  if (const bool* sw = onOffSwitch(env, row)) return *sw ? 1 : 2;
  switch (row) {
    case GeneralSettings::Date:
      for (int i = 0; i < GeneralSettings::kDateChoices; ++i)
        if (kDateFormats[i] == env.dateFormat) return i + 1;
      // No button matches this format. The 0 stays equal in old and new unless the user picks a
      // format, so the unlisted one survives Apply.
      return 0;
    case GeneralSettings::Hours: return env.hours == 12 ? 1 : 2;
    case GeneralSettings::Point: return env.point == ',' ? 1 : 2;
    // Any character but a comma reads as choice 2. Since unchanged rows are not written back, such
    // a character is kept until the user changes the row.
    case GeneralSettings::Separator: return env.separator == ',' ? 1 : 2;
    default: return 0;
  }
}

void applyChoice(tabula::Environment& env, int row, int choice) {
  // 0 means no choice, so the setting is left alone.
  if (choice < 1) return;
  if (bool* sw = onOffSwitch(env, row)) {
    *sw = choice == 1;
    return;
  }
  switch (row) {
    case GeneralSettings::Date:
      // Checked because the choice indexes the table; a number above 11 changes nothing.
      if (choice <= GeneralSettings::kDateChoices) env.dateFormat = kDateFormats[choice - 1];
      break;
    case GeneralSettings::Hours: env.hours = choice == 1 ? 12 : 24; break;
    case GeneralSettings::Point: env.point = choice == 1 ? ',' : '.'; break;
    case GeneralSettings::Separator: env.separator = choice == 1 ? ',' : '.'; break;
    default: break;
  }
}

GeneralSettings::GeneralSettings(bool menuVariant, std::string showWhat)
    : FormModel("frmGeneralSettings", menuVariant), cshowwhat(std::move(showWhat)) {}

void GeneralSettings::readSettings(const tabula::Environment& env) {
  for (int row = 0; row < kOptionRows; ++row) oldChoice[row] = choiceOf(env, row);
  choice = oldChoice;
  // 0 is a placeholder until cmdapply fills the array; generalsettings does not look at it unless
  // bupdated is set.
  newChoice.fill(0);
  oldRefresh = env.refreshBrowse;
  newRefresh = 0;
  txtrefresh = std::to_string(oldRefresh);
}

void GeneralSettings::setRefreshText(const std::string& text) {
  // Keeps the first four digits and drops everything else: "12a345" becomes "1234". This is what
  // lets cmdapply convert the text without checking each character, with 9999 as the largest
  // value.
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9' && digits.size() < 4) digits += c;
  txtrefresh = digits;
}

void GeneralSettings::cmdsave() {
  QM_TRACE_AS("frmgeneralsettings.cmdsave.click");
  // The controls are not taken first: pending choices reach the environment only through Apply,
  // after the form has closed.
  savepreferences();
}

void GeneralSettings::cmdapply() {
  QM_TRACE_AS("frmgeneralsettings.cmdapply.click");
  const int rows = odbcOnly() ? kGeneralRows : kOptionRows;
  // Starts from the old values so that rows outside the layout count as unchanged. In the "O"
  // layout only rows 0 to 7 are taken, leaving Deleted, Exact, Exclusive and the refresh interval
  // as they were.
  newChoice = oldChoice;
  for (int row = 0; row < rows; ++row) newChoice[row] = choice[row];
  newRefresh = oldRefresh;
  if (!odbcOnly()) {
    // An empty box is 0; a number past the limit keeps the interval as it was.
    int value = 0;
    for (char c : txtrefresh) value = value * 10 + (c - '0');
    // "3600" is accepted, while "3601" leaves newRefresh equal to oldRefresh and so counts as no
    // change.
    if (txtrefresh.size() <= 4 && value <= kMaxRefresh) newRefresh = value;
  }
  bupdated = true;
  release();
}

void GeneralSettings::cmdcancel() {
  QM_TRACE_AS("frmgeneralsettings.cmdcancel.click");
  bupdated = false;
  // The base call releases the form, which lets showForm return; bupdated must already be false by
  // then.
  FormModel::cmdcancel();
}

const char* GeneralSettings::rowLabel(int row) {
  // Indexed by Row with the refresh label last, so a new row needs its text at the same position
  // here and in rowToolTip. The index is not checked: row must be 0 to kOptionRows.
  static const char* const labels[kOptionRows + 1] = {
      "Set Date To", "Set ANSI",    "Set Century", "Set Hours To",  "Set Point To",   "Set Separator To",
      "Set Safety",  "Set Seconds", "Set Deleted", "Set Exact",     "Set Exclusive",  kRefreshLabel};
  return labels[row];
}

const char* GeneralSettings::rowToolTip(int row) {
  static const char* const tips[kOptionRows + 1] = {
      "Sets the format in which dates and the date part of date-time values are shown and entered.",
      "Decides whether the shorter of two strings is padded with blanks in SQL comparisons with the "
      "equal sign. OFF is the default: the comparison then ends at the end of the shorter string.",
      "Switches between four-digit (ON) and two-digit (OFF) years in dates.",
      "Shows times on the 12-hour or on the 24-hour clock.",
      "The character used as the decimal point in numbers.",
      "The character used as the thousands separator in numbers.",
      "When ON, you are asked before an existing file is overwritten.",
      "When ON, date-time values are shown with their seconds.",
      "When ON, commands with a scope skip the rows flagged as deleted. Note: an SQL query run with "
      "the setting OFF includes such rows.",
      "When ON, strings of different length compare character for character over their full length, "
      "trailing blanks ignored; when OFF, only up to the end of the right-hand string. It does not "
      "apply to SQL commands.",
      "When ON, a table opened on a network can be used only by the user who opened it. Structure "
      "changes, packing, reindexing and emptying a table need it.",
      "How often browse and memo windows are updated, from 0 (the default, no refresh) to 3,600 "
      "seconds."};
  return tips[row];
}

std::vector<std::string> GeneralSettings::rowCaptions(int row) {
  // The position of a caption is its choice number, so the order is bound to applyChoice: the
  // first one means 12 hours, a comma or ON.
  switch (row) {
    case Date:
      return {" ANSI     ", " DMY      ", " MDY      ", " YMD      ", " British  ", " French   ",
              " Japan    ", " USA      ", " American ", " German   ", " Italian  "};
    case Hours: return {" 12 ", " 24 "};
    case Point:
    case Separator: return {" Comma  ", " Point "};
    default: return {" ON  ", " OFF "};
  }
}

const char* GeneralSettings::dateToolTip(int choice) {
  static const char* const tips[kDateChoices] = {" yy.mm.dd ", " dd/mm/yy ", " mm/dd/yy ", " yy/mm/dd ",
                                                 " dd/mm/yy ", " dd/mm/yy ", " yy/mm/dd ", " mm-dd-yy ",
                                                 " mm/dd/yy ", " dd.mm.yy ", " dd-mm-yy "};
  // Choice 0, an unlisted date format, gets an empty tip.
  return choice >= 1 && choice <= kDateChoices ? tips[choice - 1] : "";
}

MenuBarItems GeneralSettings::dialogPads() {
  MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  MenuItem save;
  save.name = "save";
  save.prompt = " \\<Save ";
  save.action = [this] { cmdsave(); };
  MenuItem apply;
  apply.name = "apply";
  apply.prompt = " \\<Apply";
  apply.action = [this] { cmdapply(); };
  MenuItem exit;
  exit.name = "exit";
  exit.prompt = " \\<Exit ";
  exit.action = [this] { cmdcancel(); };
  // This Exit runs the same cmdcancel() as the "Exit" pad that formMenu() adds after these pads.
  actions.popup = {save, MenuItem::separatorBar(), apply, exit};
  return {actions};
}

bool generalsettings(const std::string& showWhat) {
  QM_TRACE();
  GeneralSettings form(globals().gformshavemenus, showWhat == "O" ? "O" : "V");
  form.ccaption = " Settings";
  form.bupdated = false;
  form.readSettings(ownEnvironment());
  Desktop::current().showForm(form);
  endMenuWait();
  if (!form.bupdated) return false;
  bool updated = false;
  tabula::Environment own = ownEnvironment();
  for (int row = 0; row < GeneralSettings::kOptionRows; ++row) {
    if (form.newChoice[row] != form.oldChoice[row]) {
      applyChoice(own, row, form.newChoice[row]);
      updated = true;
    }
  }
  if (form.newRefresh != form.oldRefresh) {
    own.refreshBrowse = form.newRefresh;
    updated = true;
  }
  if (updated) setOwnEnvironment(own);
  return updated;
}

namespace {

// The switches held now, outermost first.
std::vector<TemporarySwitch*>& heldSwitches() {
  static std::vector<TemporarySwitch*> held;
  return held;
}

}  // namespace

TemporarySwitch::TemporarySwitch(bool tabula::Environment::*member, bool value)
    : m_member(member), m_own(tabula::Environment::current().*member) {
  tabula::Environment::current().*member = value;
  heldSwitches().push_back(this);
}

TemporarySwitch::~TemporarySwitch() {
  auto& held = heldSwitches();
  assert(!held.empty() && held.back() == this && "held switches end in reverse order");
  held.pop_back();
  tabula::Environment::current().*m_member = m_own;
}

tabula::Environment ownEnvironment() {
  tabula::Environment own = tabula::Environment::current();
  // Innermost first, so that the outermost hold (the person's value) wins.
  const auto& held = heldSwitches();
  for (auto it = held.rbegin(); it != held.rend(); ++it) own.*((*it)->m_member) = (*it)->m_own;
  return own;
}

void setOwnEnvironment(const tabula::Environment& own) {
  tabula::Environment& env = tabula::Environment::current();
  const tabula::Environment held = env;
  env = own;
  std::vector<bool tabula::Environment::*> seen;
  for (TemporarySwitch* t : heldSwitches()) {
    env.*(t->m_member) = held.*(t->m_member);
    // The outermost hold of a switch gives the person's value back.
    if (std::find(seen.begin(), seen.end(), t->m_member) == seen.end()) {
      t->m_own = own.*(t->m_member);
      seen.push_back(t->m_member);
    }
  }
}

}  // namespace shell
