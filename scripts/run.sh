#!/usr/bin/env bash
# Installs what is missing, builds Quillmoss and starts it on its demo data.
# Arguments are passed to the program (for example: odbconly).
# The program runs in build/run, a directory of its own: its working
# directory is its program directory, where the preferences and the saved
# connections are kept, so they never land among the sources.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quillmoss
if [ -x scripts/demo-data.sh ]; then
  ./scripts/demo-data.sh
fi
run="$top/build/run"
mkdir -p "$run"
# The script syntax reference lies beside the program; the program looks for
# it in its own directory.
if [ -f "$top/build/app/ScriptSyntax.txt" ]; then
  ln -sf "$top/build/app/ScriptSyntax.txt" "$run/ScriptSyntax.txt"
fi
cd "$run"
exec "$top/build/app/quillmoss" "$@"
