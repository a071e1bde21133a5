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
echo "DRIVER={SQLite3};Database=$db"
