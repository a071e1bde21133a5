#!/usr/bin/env bash
# Installs what is missing, builds Quillmoss and starts it on its demo data.
# Arguments are passed to the program (for example: odbconly).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quillmoss
if [ -x scripts/demo-data.sh ]; then
  ./scripts/demo-data.sh
fi
exec ./build/app/quillmoss "$@"
