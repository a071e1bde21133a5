#include "local/table_designer.h"

#include <algorithm>
#include <cctype>

#include "local/field_types.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/cdx/compound_index.h"

namespace local {

using tabula::Status;
using tabula::table::Field;
using tabula::table::FieldList;
using tabula::table::FieldType;
using tabula::table::Table;

namespace {

constexpr const char* kCaption = "Table Designer";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Case is ignored, so a field name changed in case alone does not count as renamed.
bool sameName(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `expression` names the field `name` outside its quoted constants.
bool namesField(const std::string& expression, const std::string& name) {
  // The replacement is a control character, which cannot be a word of an expression, so the text
  // changes exactly when the field is named.
  return renameFieldInExpression(expression, name, "\x01") != expression;
}

// Keys and filters are compared trimmed but with case, so a key changed from name to NAME counts
// as changed and is built again. original is left out here; callers compare it themselves.
bool sameTag(const DesignerTag& a, const DesignerTag& b) {
  return sameName(a.name, b.name) && a.kind == b.kind && shell::alltrim(a.key) == shell::alltrim(b.key) &&
         shell::alltrim(a.forExpr) == shell::alltrim(b.forExpr) && a.descending == b.descending;
}

Field toField(const DesignerField& f) {
  // The first character of the type code is the FieldType value; at(0) throws on an empty code.
  return tabula::table::makeField(upper(shell::alltrim(f.name)), static_cast<FieldType>(f.type.at(0)),
                                  f.width, f.decimals, f.nullable);
}

}  // namespace

const std::vector<std::string>& designerTypes() {
  static const std::vector<std::string> types{"C", "N", "D", "T", "I", "F", "B",
                                              "M", "G", "L", "Y", "V", "Q", "W"};
  return types;
}

int fixedWidth(const std::string& code) {
  // The two lists run in parallel: Y stands at position 4 and gets widths[4], which is 8. An empty
  // code is looked up as a blank, is not found and gives 0.
  static const std::string fixed = "DTIBYMGLW";
  static const int widths[] = {8, 8, 4, 8, 8, 4, 4, 1, 4};
  auto at = fixed.find(code.empty() ? ' ' : code[0]);
  return at == std::string::npos ? 0 : widths[at];
}

bool takesDecimals(const std::string& code) { return code == "N" || code == "F" || code == "B"; }

// Copies the expression from left to right and swaps whole words only. Renaming NAME to TITLE in
// UPPER(NAME)+"NAME" gives UPPER(TITLE)+"NAME": UPPER does not match, and the quoted text is
// copied as it is.
std::string renameFieldInExpression(const std::string& expression, const std::string& oldName,
                                    const std::string& newName) {
  std::string out;
  std::size_t i = 0;
  while (i < expression.size()) {
    char c = expression[i];
    if (c == '"' || c == '\'') {
      std::size_t end = expression.find(c, i + 1);
      // A constant without its closing quote runs to the end of the text, so nothing after it is
      // renamed.
      if (end == std::string::npos) end = expression.size() - 1;
      out.append(expression, i, end - i + 1);
      i = end + 1;
      continue;
    }
    // A word starts only where the character before is not part of one; in 1A the A is copied as a
    // plain character.
    if (identStart(c) && (i == 0 || !identChar(expression[i - 1]))) {
      std::size_t end = i;
      while (end < expression.size() && identChar(expression[end])) ++end;
      std::string word = expression.substr(i, end - i);
      std::size_t next = end;
      while (next < expression.size() && expression[next] == ' ') ++next;
      // Blanks before the bracket have been passed over, so NAME (x) is a call as well and keeps
      // its name.
      const bool call = next < expression.size() && expression[next] == '(';
      out += (!call && sameName(word, oldName)) ? newName : word;
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

TableDesigner::TableDesigner(bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias)
    : FormModel("frmTableDesigner", menuVariant), m_areas(areas), m_alias(std::move(alias)) {
  // An unknown alias leaves the form empty. cmdok looks the table up again and, if it is still
  // missing, closes without a change.
  Table* t = m_areas.table(m_alias);
  if (!t) return;
  // For a path without a directory find_last_of gives npos, and npos + 1 wraps to 0, which takes
  // the whole path.
  ccaption = "Table Designer - " + shell::lowerAscii(t->tablePath().substr(t->tablePath().find_last_of("/\\") + 1));
  for (std::size_t i = 0; i < t->fields().size(); ++i) {
    const Field& f = t->fields()[i];
    // The null-flag field is not offered for editing, but i still counts it, so source is the
    // position in the table's full field list.
    if (f.type == FieldType::NullFlags) continue;
    fields.push_back({f.name, std::string(1, static_cast<char>(f.type)), f.width, f.decimals, f.nullable(),
                      static_cast<int>(i)});
  }
  // Candidate is tested before unique, so a tag with both flags becomes kind 3. The name is stored
  // twice; the second copy, original, stays when the user renames the tag.
  if (auto* index = t->structuralIndex())
    for (const auto& tag : index->tags())
      tags.push_back({tag.name, tag.candidate ? 3 : tag.unique ? 2 : 1, tag.key, tag.forExpr,
                      tag.descending, tag.name});
  // The snapshot cmdok compares with to find the tags to delete or build.
  m_originalTags = tags;
}

void TableDesigner::insertField(int at) {
  // Positions past either end are pulled in, so 99 appends to a short list.
  at = std::clamp(at, 0, static_cast<int>(fields.size()));
  // Numbering starts after the present count and goes up until a name is free: with three fields
  // the first try is FIELD4, then FIELD5. The count alone is not enough, as earlier fields may
  // have been deleted or renamed.
  int n = static_cast<int>(fields.size()) + 1;
  std::string name;
  auto taken = [&](const std::string& candidate) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const DesignerField& f) { return sameName(f.name, candidate); });
  };
  do name = "FIELD" + std::to_string(n++);
  while (taken(name));
  fields.insert(fields.begin() + at, DesignerField{name});
}

void TableDesigner::deleteField(int at) {
  if (at >= 0 && at < static_cast<int>(fields.size())) fields.erase(fields.begin() + at);
}

// to is the final position, counted after the row has been taken out: moving 0 to 2 in A, B, C
// gives B, C, A. The row is copied first because erase destroys it.
void TableDesigner::moveField(int from, int to) {
  const int n = static_cast<int>(fields.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  DesignerField f = fields[static_cast<std::size_t>(from)];
  fields.erase(fields.begin() + from);
  fields.insert(fields.begin() + to, std::move(f));
}

void TableDesigner::setFieldType(int row, const std::string& code) {
  if (row < 0 || row >= static_cast<int>(fields.size())) return;
  DesignerField& f = fields[static_cast<std::size_t>(row)];
  f.type = code;
  // A result of 0 means the user chooses the width, so the present one stays: going from L to N
  // keeps 1 until it is edited.
  if (int w = fixedWidth(code)) f.width = w;
  if (!takesDecimals(code)) f.decimals = 0;
}

void TableDesigner::insertTag(int at) {
  at = std::clamp(at, 0, static_cast<int>(tags.size()));
  tags.insert(tags.begin() + at, DesignerTag{});
}

void TableDesigner::deleteTag(int at) {
  if (at >= 0 && at < static_cast<int>(tags.size())) tags.erase(tags.begin() + at);
}

// Returns the first problem as text for the message box, or an empty text. It works on a scratch
// cursor, so the real table is not touched.
std::string TableDesigner::check(const FieldList& newFields, const std::vector<DesignerTag>& finalTags) const {
  if (auto s = Table::validateFields(newFields); !s) return s.message();
  // The expressions are compiled and tried on a blank row of the new fields.
  auto scratch = Table::cursor(newFields);
  if (!scratch) return scratch.status().message();
  // Evaluating needs a record, so one blank row is added. This also finds errors that show up only
  // when an expression runs.
  auto rec = (*scratch)->appendBlank();
  if (!rec) return rec.status().message();
  auto bytes = (*scratch)->recordBytes(*rec);
  if (!bytes) return bytes.status().message();
  std::vector<std::string> names;
  for (const auto& tag : finalTags) {
    // Trimmed and put in upper case just as cmdok does before building, so ord and ORD count as
    // the same tag.
    const std::string name = upper(shell::alltrim(tag.name));
    if (name.empty()) return "A tag needs a name.";
    if (name.size() > 10 || !identStart(name[0]) ||
        !std::all_of(name.begin(), name.end(), identChar))
      return "Tag name " + name + " is not valid.";
    if (std::find(names.begin(), names.end(), name) != names.end()) return "Tag " + name + " is there twice.";
    names.push_back(name);
    if (shell::alltrim(tag.key).empty()) return "Tag " + name + " needs a key expression.";
    for (const std::string* text : {&tag.key, &tag.forExpr}) {
      // Only the filter can be empty at this point, and that means the tag has none.
      if (shell::alltrim(*text).empty()) continue;
      auto e = (*scratch)->compile(*text);
      if (!e) return "Tag " + name + ": " + e.status().message();
      auto v = (*e)->evaluate(*rec, *bytes);
      if (!v) return "Tag " + name + ": " + v.status().message();
    }
  }
  return {};
}

// The order of steps matters: collect the new structure, list the consequences, check, ask,
// restructure, then delete and build tags. A return before restructure leaves the table as it is.
void TableDesigner::cmdok() {
  QM_TRACE_AS("cmdok.click");
  Table* t = m_areas.table(m_alias);
  if (!t) {
    release();
    return;
  }
  const FieldList& old = t->fields();
  FieldList newFields;
  // Runs parallel to newFields: 2, -1, 0 means that the first new field comes from old field 2,
  // the second is new and the third comes from old field 0.
  std::vector<int> sourceOf;
  for (const auto& f : fields) {
    newFields.push_back(toField(f));
    sourceOf.push_back(f.source);
  }
  // What the change loses, and the tags that follow renamed fields.
  std::vector<std::string> consequences;
  // Later steps change this copy, so after a failed check or a No the user still sees the tags as
  // typed.
  std::vector<DesignerTag> finalTags = tags;
  std::vector<bool> kept(old.size(), false);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DesignerField& f = fields[i];
    if (f.source < 0) continue;
    kept[static_cast<std::size_t>(f.source)] = true;
    const Field& was = old[static_cast<std::size_t>(f.source)];
    const std::string newName = upper(shell::alltrim(f.name));
    const std::string oldType(1, static_cast<char>(was.type));
    // The warning about a type change is the broader one, so the width test runs only when the
    // type is the same.
    if (oldType != f.type) {
      consequences.push_back("Field " + was.name + " changes from " + fieldtypestr(oldType) + " to " +
                             fieldtypestr(f.type) + ": values may be rounded, cut or read differently.");
    } else if (f.width < was.width || f.decimals < was.decimals) {
      consequences.push_back("Field " + was.name + " gets narrower: values may be cut or rounded.");
    }
    if (!sameName(newName, was.name)) {
      for (auto& tag : finalTags) {
        // A tag added in the designer is left as the user typed it.
        if (tag.original.empty()) continue;
        std::string key = renameFieldInExpression(tag.key, was.name, newName);
        std::string forExpr = renameFieldInExpression(tag.forExpr, was.name, newName);
        if (key != tag.key || forExpr != tag.forExpr) {
          consequences.push_back("Tag " + tag.name + " names the renamed field " + was.name +
                                 ": its expressions are rewritten with " + newName + ".");
          tag.key = key;
          tag.forExpr = forExpr;
        }
      }
    }
  }
  for (std::size_t i = 0; i < old.size(); ++i) {
    // The null-flag field has no row in the designer and would otherwise be reported as deleted.
    if (kept[i] || old[i].type == FieldType::NullFlags) continue;
    consequences.push_back("Field " + old[i].name + " is deleted with its values.");
    for (auto it = finalTags.begin(); it != finalTags.end();) {
      if (namesField(it->key, old[i].name) || namesField(it->forExpr, old[i].name)) {
        consequences.push_back("Tag " + it->name + " names the deleted field " + old[i].name +
                               " and is deleted.");
        it = finalTags.erase(it);
      } else {
        ++it;
      }
    }
  }
  bool fieldsChanged = false;
  {
    std::size_t n = 0;
    for (const Field& f : old)
      if (f.type != FieldType::NullFlags) ++n;
    fieldsChanged = n != fields.size();
    for (std::size_t i = 0; i < fields.size() && !fieldsChanged; ++i) {
      const DesignerField& f = fields[i];
      // A source other than its own position means a new, moved or shifted field. When it equals
      // i, old[i] is in range and is the field this row came from.
      if (f.source != static_cast<int>(i)) fieldsChanged = true;
      else {
        const Field& was = old[i];
        fieldsChanged = !sameName(was.name, shell::alltrim(f.name)) ||
                        std::string(1, static_cast<char>(was.type)) != f.type || was.width != f.width ||
                        was.decimals != f.decimals || was.nullable() != f.nullable;
      }
    }
  }
  // Changing tags alone does not restructure the table, so these two notes belong to field
  // changes.
  if (fieldsChanged) {
    const std::uint8_t variant = t->typeByte();
    if (variant != 0x30 && variant != 0x31 && variant != 0x32)
      consequences.push_back("The table file is rewritten in the 0x30 variant of its format.");
    const std::string& memo = t->memoPath();
    // The size test keeps size() - 4 from wrapping below zero, where substr would throw.
    if (memo.size() > 4 && upper(memo.substr(memo.size() - 4)) == ".DBT")
      consequences.push_back("The memo file changes from the .dbt to the .fpt format.");
  }
  // Comes before the question, so the user is not asked to approve a change the check already
  // rejects.
  if (std::string problem = check(newFields, finalTags); !problem.empty()) {
    shell::messageBox(kCaption, problem, shell::MessageIcon::Stop);
    return;
  }
  if (!consequences.empty()) {
    std::string text = "This change of the structure has consequences:\r";
    for (const auto& c : consequences) text += "\r" + c;
    text += "\r\rDo you want to apply it?";
    if (shell::messageBox(kCaption, text, shell::MessageIcon::Question, shell::MessageButtons::YesNo, 2) !=
        shell::MessageAnswer::Yes)
      return;
  }
  // Read before the rewrite and the tag changes, then set again at the end.
  const std::string order = t->order();
  if (fieldsChanged) {
    shell::sendmessage("Changing the structure...");
    Status s = t->restructure(newFields, sourceOf);
    shell::clearmessage();
    // On failure the form stays open with the user's entries, and applied is not set.
    if (!s) {
      shell::messageBox(kCaption, shell::alltrim(s.message()), shell::MessageIcon::Stop);
      return;
    }
  }
  // Tags: the ones gone or changed are deleted, the new and changed built.
  std::vector<DesignerTag> build;
  // A tag stays only with the same origin and an unchanged definition. One with a new name, key or
  // filter is deleted under its old name and built again below. Deleting goes first, so a new tag
  // can take a freed name.
  for (const auto& was : m_originalTags) {
    auto same = std::find_if(finalTags.begin(), finalTags.end(),
                             [&](const DesignerTag& tag) { return sameTag(tag, was) && tag.original == was.original; });
    if (same != finalTags.end()) continue;  // kept (the rewrite rebuilt it)
    if (auto s = tabula::cdx::deleteTag(*t, was.name); !s) {
      shell::messageBox(kCaption, shell::alltrim(s.message()), shell::MessageIcon::Stop);
      // Earlier steps may have changed the table already, so it is reported as changed although
      // this step failed.
      applied = true;
      release();
      return;
    }
  }
  for (const auto& tag : finalTags) {
    // New tags have an empty original and find no match, so they are built; a matched tag is
    // skipped when its definition is the same.
    auto was = std::find_if(m_originalTags.begin(), m_originalTags.end(),
                            [&](const DesignerTag& o) { return !tag.original.empty() && o.original == tag.original; });
    if (was != m_originalTags.end() && sameTag(tag, *was)) continue;
    tabula::cdx::IndexOnOptions o;
    o.tag = upper(shell::alltrim(tag.name));
    o.key = shell::alltrim(tag.key);
    o.forExpr = shell::alltrim(tag.forExpr);
    o.descending = tag.descending;
    o.unique = tag.kind == 2;
    o.candidate = tag.kind == 3;
    shell::sendmessage("Indexing " + o.tag + "...");
    Status s = tabula::cdx::indexOn(*t, o);
    shell::clearmessage();
    if (!s) {
      shell::messageBox(kCaption, shell::alltrim(s.message()), shell::MessageIcon::Stop);
      applied = true;
      release();
      return;
    }
  }
  (void)t->setOrder(order);
  (void)t->goTop();
  applied = true;
  release();
}

bool tabledesigner(tabula::table::WorkAreaSet& areas, const std::string& alias) {
  QM_TRACE();
  TableDesigner form(shell::globals().gformshavemenus, areas, alias);
  // The main menu is disabled while the designer is open, and put back as it
  // was found (the Tables Manager keeps it disabled).
  struct MenusOff {
    bool was = shell::globals().gmenusenabled;
    MenusOff() { shell::disablemenus(); }
    ~MenusOff() {
      if (was) shell::enablemenus();
    }
  } menus;
  shell::Desktop::current().showForm(form);
  return form.applied;
}

}  // namespace local
