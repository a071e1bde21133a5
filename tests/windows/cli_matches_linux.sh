#!/bin/sh
# cli_matches_linux.sh LINUX-CLI WINDOWS-CLI WINE FIXTURES PROGRAMS WORK
# quillmoss-cli.exe under wine, on Windows paths (drive letter, backslashes,
# a name in another case than the file's), gives the output of the Linux
# build on the same fixtures: table info, table dump, lang run.
set -eu
linux=$1 windows=$2 wine=$3 fixtures=$4 programs=$5 work=$6
fail() { echo "FAIL: $*" >&2; status=1; }
status=0
[ -n "${WINEPREFIX:-}" ] || { echo "SKIP: WINEPREFIX is not set"; exit 77; }
drive_c=$WINEPREFIX/drive_c
[ -d "$drive_c" ] || { echo "SKIP: no wine prefix at $WINEPREFIX"; exit 77; }

# The same files for both: under C:\qmdata for Windows, in $work for Linux.
win=$drive_c/qmdata
rm -rf "$win" "$work"
mkdir -p "$win" "$work"
for d in "$win" "$work"; do
  cp "$fixtures/plain/dbase_03.dbf" "$d/SALES.DBF"
  cp "$fixtures/indexed/rooms.dbf" "$fixtures/indexed/rooms.cdx" "$programs/rooms.prg" "$d/"
  chmod u+w "$d"/*
done

# Output and exit status; Windows' CR LF line ends become LF.
run_windows() {
  rc=0
  "$wine" "$windows" "$@" >"$work/w.raw" 2>&1 || rc=$?
  tr -d '\r' <"$work/w.raw"
  echo "exit status $rc"
}
run_linux() {
  rc=0
  "$linux" "$@" 2>&1 || rc=$?
  echo "exit status $rc"
}
same() {  # same WHAT LINUX-OUTPUT WINDOWS-OUTPUT
  if [ "$2" != "$3" ]; then
    fail "$1 differs"
    printf '%s\n' "$2" >"$work/linux.out"
    printf '%s\n' "$3" >"$work/windows.out"
    diff -u "$work/linux.out" "$work/windows.out" >&2 || true
  fi
}
not_file_line() { grep -v '^File: '; }

l=$(run_linux table info "$work/SALES.DBF" | not_file_line)
w=$(run_windows table info 'C:\qmdata\sales.DBF' | not_file_line)
same "table info C:\\qmdata\\sales.DBF" "$l" "$w"
run_windows table info 'C:\qmdata\sales.DBF' | grep -qF 'File: C:\qmdata\sales.DBF' || fail "table info does not name C:\\qmdata\\sales.DBF"

l=$(run_linux table dump "$work/SALES.DBF" --limit 5)
w=$(run_windows table dump 'C:/qmdata/Sales.dbf' --limit 5)
same "table dump C:/qmdata/Sales.dbf" "$l" "$w"

l=$(run_linux table dump "$work/rooms.dbf" --order roomname --filter "facility = 'Main'")
w=$(run_windows table dump 'C:\qmdata\ROOMS.DBF' --order roomname --filter "facility = 'Main'")
same "table dump --order --filter" "$l" "$w"

l=$(run_linux lang run "$work/rooms.prg" --table-dir "$work")
w=$(run_windows lang run 'C:\qmdata\rooms.prg' --table-dir 'C:\qmdata')
same "lang run rooms.prg" "$l" "$w"

[ $status -eq 0 ] && echo "quillmoss-cli.exe under wine matches the Linux build"
exit $status
