/*
 * Writes two sets of switch values into the current environment, the second on top of the first.
 * applyEntryOverrides() touches only some switches and relies on defaultsets() for the rest, so it
 * must run second; in the other order the defaults would undo it.
 */
#include "shell/environment_defaults.h"

#include "tabula/core/environment.h"

namespace shell {

void defaultsets() {
  tabula::Environment& env = tabula::Environment::current();
  env.tableValidate = 0;
  env.talk = false;
  env.notify = false;
  env.console = true;
  env.textStatus = false;
  env.statusBar = true;
  env.clock = false;
  env.messageLine.clear();
  env.dateFormat = tabula::DateFormat::German;
  env.century = true;
  env.rolloverYear = 60;
  env.bell = false;
  env.blink = true;
  env.confirm = false;
  env.cursorWhileWaiting = false;
  env.deleted = true;
  env.escape = false;
  env.exact = true;
  env.exclusive = false;
  env.headings = false;
  env.nullDisplay = true;
  env.multiLocks = true;
  env.reprocess = 0;
  env.refreshBrowse = 0;
  env.refreshBuffers = 1;
  env.resource = false;
  env.safety = false;
  env.codePagePrompt = false;
  // The two marks change as a pair: 1234.5 reads 1.234,5 here and 1,234.5 after the entry's
  // overrides.
  env.point = ',';
  env.separator = '.';
  env.decimals = 9;
  env.device = "screen";
  env.printer.clear();
}

void applyEntryOverrides() {
  tabula::Environment& env = tabula::Environment::current();
  env.statusBar = false;
  env.messageLine.clear();
  env.decimals = 10;
  env.point = '.';
  env.separator = ',';
  env.dateFormat = tabula::DateFormat::American;
  env.century = false;
  env.hours = 12;
  env.safety = true;
}

}  // namespace shell
