#!/usr/bin/env bash
# Cross-builds the platform layer (src/tabula) and quillmoss-cli for Windows
# x86-64 with Debian's mingw-w64 toolchain, and runs the platform layer's
# tests under wine64.
#
#   ./scripts/build-windows.sh            # build in build-windows, then the tests
#   ./scripts/build-windows.sh --no-tests # build only
#
# The result is build-windows/app/cli/quillmoss-cli.exe, one self-contained
# program. pugixml, freexl, libzip, libxlsxwriter and SQLite are built from Debian's source packages
# (apt-get source, into build-windows-sources); see cmake/Windows.cmake for
# what is left out and why. Wine keeps its prefix in build-windows/wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
./scripts/install-deps.sh
start=$(date +%s)
tests=1
[ "${1:-}" = "--no-tests" ] && tests=0

sources=$top/build-windows-sources
./scripts/install-deps.sh --sources "$sources" pugixml freexl libzip libxlsxwriter sqlite3
# SQLite's one-file form, made from its sources by their own makefile (tclsh).
if [ ! -f "$sources/sqlite3-amalgamation/sqlite3.c" ]; then
  rm -rf "$sources/sqlite3-build" && mkdir -p "$sources/sqlite3-build" "$sources/sqlite3-amalgamation"
  (cd "$sources/sqlite3-build" && "$(ls -d "$sources"/sqlite3-[0-9]*/)configure" --disable-tcl >/dev/null &&
     make sqlite3.c >/dev/null)
  cp "$sources/sqlite3-build/sqlite3.c" "$sources/sqlite3-build/sqlite3.h" "$sources/sqlite3-amalgamation/"
  rm -rf "$sources/sqlite3-build"
fi

build=$top/build-windows
# The Linux build's CLI, when there, is what the Windows one is compared with.
linux_cli=""
[ -x "$top/build/app/cli/quillmoss-cli" ] && linux_cli=$top/build/app/cli/quillmoss-cli
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" -DQM_WINDOWS_SOURCES="$sources" \
  -DQM_LINUX_CLI="$linux_cli" \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" -j "${QM_JOBS:-$(nproc)}"
built=$(date +%s)
((tests)) || exit 0

# A wine prefix of our own, made once; no desktop, no debugger pop-ups.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -d "$WINEPREFIX" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi

ctest --test-dir "$build" --output-on-failure -j "${QM_JOBS:-$(nproc)}"
/usr/lib/wine/wineserver -k 2>/dev/null || true
echo "Windows build: $((built - start)) s, its tests under wine: $(($(date +%s) - built)) s"
