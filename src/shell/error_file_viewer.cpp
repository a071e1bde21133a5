/*
 * Reads an error file whole into a form's text, shows the form modally and calls endMenuWait()
 * once it has been released.
 */
#include "shell/error_file_viewer.h"

#include <fstream>
#include <sstream>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/trace.h"

namespace shell {

ErrorFile::ErrorFile(bool menuVariant) : FormModel("frmErrorFile", menuVariant) {}

void showerrorfile(const std::string& caption, const std::string& errorFile) {
  QM_TRACE();
  ErrorFile form(globals().gformshavemenus);
  form.ccaption = caption;
  // Binary mode keeps the file's line ends exactly as they were written.
  std::ifstream in(errorFile, std::ios::binary);
  if (in) {
    std::ostringstream all;
    all << in.rdbuf();
    form.text = all.str();
  }
  Desktop::current().showForm(form);
  endMenuWait();
}

}  // namespace shell
