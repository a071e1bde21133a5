#pragma once
// Long field names of the tables that belong to a database container.
//
// A table file keeps field names of at most 10 characters. A table that
// belongs to a database container may have longer ones, which only the
// container keeps. Such a table's backlink (the 263 bytes after the field
// descriptors) names the container's file by a path relative to the
// table's directory, for example "sales.dbc" or "..\data\sales.dbc".
//
// The container file is itself a native table of the 0x30 family (header
// flags 0x07), one row per object of the database. Of its columns these
// are read, found by name whatever their place:
//
//   OBJECTID    I     the row's id
//   PARENTID    I     the id of the row the object belongs to
//   OBJECTTYPE  C     "Database", "Table", "Field", "Index", "Relation",
//                     ... blank padded
//   OBJECTNAME  C     the object's name: for a "Table" row the table's name
//                     (its file's base name), for a "Field" row the field's
//                     long name
//
// The others (PROPERTY, CODE and USER memos, RIINFO) are not read, so the
// container's memo file is not needed. The long names of table T are the
// OBJECTNAMEs of the live "Field" rows whose PARENTID is the OBJECTID of
// the first live "Table" row named T, in the order of the rows, which is
// the order of T's fields. Names and types are compared without regard to
// case. The names are used only when there are exactly as many as T has
// fields; otherwise the container is out of step with the table and is
// taken as unreadable.
//
// When the container cannot be read (not beside the table, not a
// container, out of step), a name longer than 10 characters still finds
// the field whose stored name is its first ten characters when exactly one
// field has that name (contact_type_id finds CONTACT_TY): that is how the
// long names were cut when the table was written. See
// Table::resolveFieldName().
// Thread-safety: pure functions over files.

#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::table {

// The file `backlink` names, resolved against the directory of `tablePath`
// (backslashes taken as separators; the file name found whatever its case).
// Empty when there is no such file.
std::string findContainerFile(const std::string& tablePath, std::string_view backlink);

// The long names that container `containerPath` keeps for the fields of
// table `tableName`, in field order. NotFound when the container has no
// such table; Corrupt or Unsupported for a file that is no container.
Result<std::vector<std::string>> readContainerFieldNames(const std::string& containerPath,
                                                         std::string_view tableName);

// What a table knows of its fields' long names; made when first needed.
struct LongFieldNames {
  bool member = false;             // the table belongs to a database container
  bool fromContainer = false;      // `names` were read from the container
  std::string containerPath;       // the container file found, empty when none
  std::vector<std::string> names;  // parallel to the table's fields
};

}  // namespace tabula::table
