#!/usr/bin/env bash
# Registers the Quillmoss Tables ODBC driver (libquillmossodbc.so) with
# unixODBC's odbcinst as "Quillmoss Tables", for the whole system (run as
# root) or, with ODBCSYSINI set, in that directory's odbcinst.ini.
#   scripts/register-odbc-driver.sh [PATH/TO/libquillmossodbc.so]
# Without a path: the one the build writes (build/app/odbc_driver/). The
# file need not exist yet; registering again replaces the entry.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-$top/build/app/odbc_driver/libquillmossodbc.so}
command -v odbcinst >/dev/null 2>&1 || { echo "register-odbc-driver: odbcinst is not installed" >&2; exit 1; }
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
printf '[Quillmoss Tables]\nDescription=Quillmoss Tables: SQL over folders of native tables\nDriver=%s\nFileUsage=1\n' \
  "$driver" >"$tmp"
odbcinst -i -d -r -f "$tmp" >/dev/null
echo "Quillmoss Tables -> $driver"
