#include "script/script_windows.h"

#include <fstream>
#include <sstream>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/os/os.h"

namespace script {

namespace {

constexpr const char* kSyntaxCaption = "Quillmoss Script Syntax";

shell::MenuItem pad(const std::string& name, const std::string& prompt, std::function<void()> action) {
  shell::MenuItem m;
  m.name = name;
  m.prompt = prompt;
  m.action = std::move(action);
  return m;
}

}  // namespace

std::string cellDisplay(const tabula::Value& v) {
  using tabula::ValueType;
  switch (v.type()) {
    case ValueType::Null: return ".NULL.";
    case ValueType::Character: return v.text();
    case ValueType::Numeric: {
      const auto& n = v.numeric();
      // A double that declares no decimals (SQLite's NUMERIC(12,2) arrives
      // so) shows the digits its value needs rather than a rounded value.
      if (n.kind == tabula::NumericKind::Double && n.decimals <= 0) return tabula::formatShortest(n.value);
      // With negative decimals an integer shows none and other kinds show 2. Doubles without
      // declared decimals have left above, so a double reaches this line only with 1 or more.
      const int decimals = n.decimals >= 0 ? n.decimals
                           : n.kind == tabula::NumericKind::Integer ? 0
                                                                    : 2;
      // The number is set in a field of 24 characters, so the leading blanks are cut off: the
      // integer 42 shows as "42".
      std::string t = tabula::formatNumber(n.value, 24, decimals);
      const auto first = t.find_first_not_of(' ');
      return first == std::string::npos ? t : t.substr(first);
    }
    case ValueType::Date: return tabula::formatDate(v.dateValue());
    case ValueType::DateTime: return tabula::formatDateTime(v.dateTimeValue());
    case ValueType::Logical: return v.boolean() ? ".T." : ".F.";
    case ValueType::Binary: return "Blob";
  }
  return {};
}

// ---- frmScriptBrowse -------------------------------------------------------

ScriptBrowse::ScriptBrowse(ScriptResultSet& result, std::function<void()> saveAs)
    : shell::FormModel("frmScriptBrowse", true), m_result(result), m_saveAs(std::move(saveAs)) {}

// The action captures `this`, so the menu items must not be used after the form is gone.
shell::MenuBarItems ScriptBrowse::dialogPads() {
  return {pad("saveas", "Save As", [this] { cmdsaveas(); })};
}

void ScriptBrowse::cmdsaveas() {
  if (m_saveAs) m_saveAs();
}

bool ScriptBrowse::isMemo(std::size_t column) const {
  const auto& columns = m_result.columns();
  return column < columns.size() && columns[column].fieldType == 'M';
}

std::string ScriptBrowse::cellText(std::size_t row, std::size_t column) const {
  // An edit to empty text still hides the stored value, since the entry is found by its key and
  // not by its content.
  if (const auto it = m_memoEdits.find({row, column}); it != m_memoEdits.end()) return it->second;
  return cellDisplay(m_result.value(row, column));
}

void ScriptBrowse::setMemoText(std::size_t row, std::size_t column, std::string text) {
  if (!isMemo(column)) return;
  m_memoEdits[{row, column}] = std::move(text);
}

// ---- frmShowScriptSyntax ---------------------------------------------------

ShowScriptSyntax::ShowScriptSyntax(std::string text)
    : shell::FormModel("frmShowScriptSyntax", true), m_text(std::move(text)) {
  ccaption = kSyntaxCaption;
}

shell::MenuBarItems ShowScriptSyntax::dialogPads() {
  return {pad("saveas", "Save As", [this] { saveasfile(); })};
}

void ShowScriptSyntax::saveasfile() {
  const std::string programDir = shell::globals().gprogramdir;
  if (!programDir.empty()) (void)tabula::os::changeDirectory(programDir);
  shell::SaveFileSpec spec;
  spec.prompt = "Name";
  spec.defaultName = "ExecScriptSyntax.txt";
  spec.extension = "txt";
  spec.startDir = programDir;
  const auto chosen = shell::Desktop::current().pickSaveFile(spec);
  if (!chosen) return;
  // Binary mode, here and where the reference is read, keeps the line ends byte for byte; an
  // existing file is replaced.
  std::ofstream out(*chosen, std::ios::binary | std::ios::trunc);
  out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
  out.close();
  if (!out) {
    shell::messageBox(kSyntaxCaption, "File " + *chosen + " could not be written.",
                      shell::MessageIcon::Stop);
  }
}

void showscriptsyntax() {
  QM_TRACE();
  // The reference lies beside the program; the current directory is tried
  // first, as it normally is the program directory. An installed program has
  // it among its data files.
  std::string path = kScriptSyntaxFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    path = shell::globals().gprogramdir + kScriptSyntaxFile;
    in.open(path, std::ios::binary);
  }
  if (!in) {
    const std::string data = shell::installedDataDirectory(tabula::os::executablePath());
    if (!data.empty()) {
      path = data + kScriptSyntaxFile;
      in.open(path, std::ios::binary);
    }
  }
  if (!in) {
    shell::messageBox(kSyntaxCaption, "Script syntax file " + std::string(kScriptSyntaxFile) +
                                          " could not be read.",
                      shell::MessageIcon::Stop);
    return;
  }
  std::ostringstream all;
  all << in.rdbuf();
  tabula::Environment& env = tabula::Environment::current();
  const bool savedSafety = env.safety;
  env.safety = false;
  ShowScriptSyntax form(all.str());
  shell::Desktop::current().showForm(form);
  env.safety = savedSafety;
  shell::endMenuWait();
}

}  // namespace script
