#!/usr/bin/env bash
# Builds the demo SQLite database from scripts/demo-data.sql into
# build/demo/quillmoss-demo.sqlite (again only when the SQL changed) and
# prints the connection string that reaches it through the SQLite ODBC driver.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sql="$top/scripts/demo-data.sql"
dir="$top/build/demo"
db="$dir/quillmoss-demo.sqlite"
mkdir -p "$dir"
if [ ! -f "$db" ] || [ "$sql" -nt "$db" ]; then
  command -v sqlite3 >/dev/null 2>&1 || { echo "demo-data: sqlite3 is not installed" >&2; exit 1; }
  tmp="$db.tmp"
  rm -f "$tmp"
  sqlite3 -bail "$tmp" <"$sql"
  mv "$tmp" "$db"
fi
# The same tables as native tables in build/demo/tables, for the Quillmoss
# Tables ODBC driver (written by the engine itself from the demo database's
# rows, with a tag on each table's first column, a candidate one where its values are unique; the tables are in
# the Western code page, so letters it has not are written as '?').
cli="$top/build/app/cli/quillmoss-cli"
tables="$dir/tables"
if [ -x "$cli" ] && { [ ! -d "$tables" ] || [ "$db" -nt "$tables" ]; }; then
  rm -rf "$tables.tmp" && mkdir -p "$tables.tmp"
  sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'" |
  while IFS= read -r t; do
    q=${t//\'/\'\'}
    cols=$(sqlite3 "$db" "SELECT group_concat('column' || (cid + 1) || ' AS ' || replace(name, ' ', '_'), ', ') FROM pragma_table_info('$q')")
    expr=$(sqlite3 "$db" "SELECT group_concat('quote(\"' || name || '\")', ' || '','' || ') FROM pragma_table_info('$q')")
    first=$(sqlite3 "$db" "SELECT replace(name, ' ', '_') FROM pragma_table_info('$q') WHERE cid = 0")
    firstq=$(sqlite3 "$db" "SELECT name FROM pragma_table_info('$q') WHERE cid = 0")
    vals=$(sqlite3 "$db" "SELECT group_concat('(' || $expr || ')', ', ') FROM \"$t\"" | iconv -f UTF-8 -t CP1252//TRANSLIT | iconv -f CP1252 -t UTF-8)
    file="$tables.tmp/${t// /_}.dbf"
    "$cli" sql "SELECT $cols FROM (VALUES $vals)" --to "$file" --type dbf >/dev/null
    unique=$(sqlite3 "$db" "SELECT COUNT(*) = COUNT(DISTINCT \"$firstq\") FROM \"$t\"")
    "$cli" table index "$file" --on "$first" --tag "$first" $([ "$unique" = 1 ] && echo --candidate) >/dev/null
  done
  rm -rf "$tables" && mv "$tables.tmp" "$tables"
fi
echo "DRIVER={SQLite3};Database=$db"
