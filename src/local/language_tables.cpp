// BROWSE, EDIT/CHANGE, APPEND and MODIFY STRUCTURE of the command language
// in the desktop: the local browse and the table designer over the current
// work area of the session.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "browse/browse_state.h"
#include "local/browse_and_modify.h"
#include "local/register_procedures.h"
#include "local/table_designer.h"
#include "shell/globals.h"
#include "shell/language_tables.h"
#include "shell/desktop.h"
#include "shell/general_settings.h"
#include "shell/shared_routines.h"
#include "tabula/core/environment.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/target.h"

namespace local {

namespace {

using tabula::ErrorCode;
using tabula::Status;

Status noTable() {
  return Status::error(ErrorCode::NotFound, "No table is open in the current work area.", 52);
}

bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

struct BrowseClauses {
  std::string title;
  std::string forExpr;
  std::string fields;  // FIELDS: the names as written, separated by commas
  bool noModify = false;
  bool noAppend = false;
  bool noDelete = false;
};

// The clauses of BROWSE, EDIT, CHANGE and APPEND: FIELDS list, FOR
// condition, NOEDIT|NOMODIFY, NOAPPEND, NODELETE, TITLE "text" and LAST
// (the workbench's browse always keeps its own layout). What this browse
// cannot do (the clauses of the character-mode browse: FREEZE, LOCK,
// PARTITION, WINDOW...) is refused rather than ignored.
tabula::Result<BrowseClauses> browseClauses(const std::string& statement, std::string_view text) {
  BrowseClauses out;
  std::string* open = nullptr;  // the clause whose text is being read
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      if (open && !open->empty()) *open += c;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (c == '"' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      end = text.find(close, i + 1);
      end = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '(') {
      int depth = 0;
      for (end = i; end < text.size(); ++end) {
        if (text[end] == '(') ++depth;
        if (text[end] == ')' && --depth == 0) break;
      }
      end = std::min(end + 1, text.size());
    } else if (nameChar(c)) {
      while (end < text.size() && nameChar(text[end])) ++end;
      const std::string word = upper(text.substr(i, end - i));
      bool* flag = word == "NOEDIT" || word == "NOMODIFY" ? &out.noModify
                   : word == "NOAPPEND"                   ? &out.noAppend
                   : word == "NODELETE"                   ? &out.noDelete
                                                          : nullptr;
      if (word == "FOR") { open = &out.forExpr; i = end; continue; }
      if (word == "TITLE") { open = &out.title; i = end; continue; }
      if (word == "FIELDS") {
        if (!out.fields.empty()) out.fields += ',';
        open = &out.fields;
        i = end;
        continue;
      }
      if (flag) { *flag = true; open = nullptr; i = end; continue; }
      if (word == "LAST" || word == "NOWAIT") { open = nullptr; i = end; continue; }
      if (!open)
        return Status::error(ErrorCode::Unsupported,
                             statement + " ... " + word + " is not available in the workbench's browse.", 1999);
    }
    if (!open) return Status::error(ErrorCode::Syntax, "Command contains unrecognized phrase/keyword.", 36);
    *open += text.substr(i, end - i);
    i = end;
  }
  for (std::string* s : {&out.title, &out.forExpr, &out.fields}) *s = shell::alltrim(*s);
  // TITLE takes a text.
  const std::string& t = out.title;
  if (!t.empty()) {
    const char q = t.front();
    const char close = q == '[' ? ']' : q;
    if ((q != '"' && q != '\'' && q != '[') || t.size() < 2 || t.back() != close)
      return Status::error(ErrorCode::InvalidArgument, "Function argument value, type, or count is invalid.", 11);
    out.title = t.substr(1, t.size() - 2);
  }
  return out;
}

// FIELDS name [, alias.name]...: the fields of the table, in the order
// named (alias-qualified names must be the area's own).
tabula::Result<std::vector<int>> browseFields(const tabula::table::Table& t, const std::string& alias,
                                              const std::string& list) {
  std::vector<int> fields;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name = upper(shell::alltrim(list.substr(start, comma - start)));
    start = comma + 1;
    if (name.empty()) return Status::error(ErrorCode::Syntax, "Syntax error.", 10);
    for (const char* sep : {"->", "."}) {
      const std::size_t at = name.find(sep);
      if (at == std::string::npos) continue;
      const std::string qualifier = shell::alltrim(name.substr(0, at));
      if (qualifier != upper(alias))
        return Status::error(ErrorCode::InvalidArgument,
                             "A field of another table (" + name + ") cannot be shown in this browse.", 1999);
      name = shell::alltrim(name.substr(at + std::string_view(sep).size()));
      break;
    }
    if (!std::all_of(name.begin(), name.end(), nameChar))
      return Status::error(ErrorCode::Syntax, "Command contains unrecognized phrase/keyword.", 36);
    const int index = t.fieldIndex(name);
    if (index < 0) return Status::error(ErrorCode::NotFound, "Variable '" + name + "' is not found.", 12);
    fields.push_back(index);
  }
  return fields;
}

Status browseStatement(const std::string& statement, const std::string& clauses) {
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  const int area = areas.currentArea();
  tabula::table::Table* t = areas.table(area);
  if (!t) return noTable();
  auto parsed = browseClauses(statement, clauses);
  if (!parsed) return parsed.status();
  browse::GridLimits limits;
  if (!parsed->fields.empty()) {
    auto fields = browseFields(*t, areas.alias(area), parsed->fields);
    if (!fields) return fields.status();
    limits.fields = std::move(*fields);
  }
  limits.noModify = parsed->noModify;
  limits.noAppend = parsed->noAppend;
  limits.noDelete = parsed->noDelete;

  // FOR: the rows the browse shows, for its time; the table's own filter after.
  const std::string filter = t->filterText();
  if (!parsed->forExpr.empty())
    if (Status s = areas.setFilter(parsed->forExpr, area); !s)
      return Status::error(ErrorCode::InvalidArgument, "Invalid Set Filter Expression (" + parsed->forExpr + ").", 10);
  browse::BrowseState state;
  state.alias = areas.alias(area);
  state.tableName = std::filesystem::path(t->tablePath()).filename().string();
  if (state.tableName.empty()) state.tableName = state.alias;
  state.baseCaption = parsed->title.empty() ? state.tableName : parsed->title;
  state.order = shell::xproper(t->order());
  state.filter = shell::xproperExpression(t->filterText());
  state.hasIndexes = t->structuralIndex() && !t->structuralIndex()->tags().empty();
  {
    BrowseAndModify form(shell::globals().gformshavemenus, areas, std::move(state), t->exclusive(),
                         std::move(limits));
    const tabula::table::RecordNumber at = t->eof() || t->bof() ? 0 : t->recno();
    form.updatecaption();
    // The browse opens on the program's record (counting the rows for the
    // caption went to the top), when its rows show it.
    if (at) {
      auto shown = t->visiblePosition(at);
      if (shown && *shown) (void)t->goTo(at);
    }
    // APPEND: the browse opens on a new row.
    if (statement == "APPEND") form.cmdappend();
    shell::TemporarySwitch safety(&tabula::Environment::safety, false);
    shell::Desktop::current().showForm(form);
  }
  if (!parsed->forExpr.empty() && areas.table(area) == t) (void)areas.setFilter(filter, area);
  return Status::ok();
}

// SELECT without INTO: the browse over its result cursor (`alias`, QUERY),
// captioned "Query" as the rows of a query are.
Status queryBrowse(const std::string& alias) {
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  const int area = areas.areaOf(shell::alltrim(alias));
  tabula::table::Table* t = area > 0 ? areas.table(area) : nullptr;
  if (!t) return noTable();
  if (Status s = areas.select(areas.alias(area)); !s) return s;
  browse::BrowseState state;
  state.alias = areas.alias(area);
  state.tableName = state.alias;
  state.baseCaption = "Query";
  state.order = shell::xproper(t->order());
  state.hasIndexes = t->structuralIndex() && !t->structuralIndex()->tags().empty();
  BrowseAndModify form(shell::globals().gformshavemenus, areas, std::move(state), t->exclusive());
  form.updatecaption();
  shell::Desktop::current().showForm(form);
  return Status::ok();
}

// CREATE [name]: the designer on a new table of one field, open in the
// current work area; cancelling the designer leaves no table behind.
Status createStatement(const std::string& clauses) {
  namespace fs = std::filesystem;
  std::string name = shell::alltrim(clauses);
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
    name = name.substr(1, name.size() - 2);
  if (name.find_first_of(" \t") != std::string::npos)
    return Status::error(ErrorCode::Syntax, "Command contains unrecognized phrase/keyword.", 36);
  shell::Desktop& desk = shell::Desktop::current();
  if (name.empty()) {
    shell::SaveFileSpec spec;
    spec.prompt = "Table Name:";
    spec.extension = "dbf";
    auto chosen = desk.pickSaveFile(spec);
    if (!chosen || shell::alltrim(*chosen).empty()) return Status::ok();
    name = shell::alltrim(*chosen);
  }
  fs::path path(name);
  if (path.extension().empty()) path += ".dbf";
  const std::string& dir = tabula::Environment::current().defaultDirectory;
  if (path.is_relative() && !dir.empty()) path = fs::path(dir) / path;
  const std::string file = fs::absolute(path).lexically_normal().string();
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  if (tabula::transfer::isOpenAsTable(areas, file))
    return Status::error(ErrorCode::InvalidArgument, "File is in use.", 3);
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  if (exists && tabula::Environment::current().safety &&
      shell::messageBox("Quillmoss", fs::path(file).filename().string() + " already exists, overwrite it?",
                        shell::MessageIcon::Question, shell::MessageButtons::YesNo, 2) != shell::MessageAnswer::Yes)
    return Status::error(ErrorCode::Cancelled, fs::path(file).filename().string() + " was not overwritten.", 1);
  // A table that is there stays until the new design is kept: the design
  // is made under a scratch name beside it and moved in when kept.
  const std::string designed = exists ? tabula::table::scratchName(file) : file;
  auto removeDesigned = [&] {
    fs::remove(designed, ec);
    if (exists) {
      fs::remove(tabula::table::companionPath(designed, "fpt"), ec);
      fs::remove(tabula::table::companionPath(designed, "cdx"), ec);
    }
  };
  tabula::table::CreateOptions options;
  auto created = tabula::table::Table::create(
      designed, {tabula::table::makeField("FIELD1", tabula::table::FieldType::Character, 10)}, options);
  if (!created) return created.status();
  created->reset();
  const int area = areas.currentArea();
  tabula::table::OpenOptions open;
  open.exclusive = true;
  auto used = areas.useIn(area, designed, exists ? upper(fs::path(file).stem().string()) : "", open);
  if (!used) {
    removeDesigned();
    return used.status();
  }
  if (!tabledesigner(areas, areas.alias(*used))) {
    (void)areas.closeArea(*used);
    removeDesigned();
    return Status::ok();
  }
  if (!exists) return Status::ok();
  const std::string alias = areas.alias(*used);
  if (Status s = areas.closeArea(*used); !s) return s;
  std::vector<tabula::table::FileMove> moves;
  for (const char* ext : {"fpt", "cdx"}) {
    const std::string part = tabula::table::companionPath(designed, ext);
    bool had = false;
    const std::string target = tabula::table::companionPath(file, ext, &had);
    if (fs::exists(part, ec))
      moves.push_back({part, target});
    else if (had)
      moves.push_back({target, "", false});  // the old table's
  }
  moves.push_back({designed, file});
  if (Status s = tabula::table::commitFiles(file, moves); !s) {
    removeDesigned();
    return s;
  }
  auto reopened = areas.useIn(area, file, alias, open);
  return reopened ? Status::ok() : reopened.status();
}

Status languageTable(const std::string& statement, const std::string& clauses) {
  if (statement == "BROWSE" || statement == "EDIT" || statement == "CHANGE" || statement == "APPEND")
    return browseStatement(statement, clauses);
  if (statement == "MODIFY STRUCTURE") {
    tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
    if (!areas.table()) return noTable();
    if (!shell::alltrim(clauses).empty())
      return Status::error(ErrorCode::Syntax, "Command contains unrecognized phrase/keyword.", 36);
    (void)tabledesigner(areas, areas.alias(areas.currentArea()));
    return Status::ok();
  }
  if (statement == "CREATE") return createStatement(clauses);
  if (statement == "SELECT") return queryBrowse(clauses);
  return Status::error(ErrorCode::Unsupported, statement + " is not available here.", 1999);
}

}  // namespace

void registerLanguageTables() { shell::setLanguageTables(languageTable); }

}  // namespace local
