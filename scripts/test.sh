#!/usr/bin/env bash
# Installs what is missing, builds Quillmoss and runs the whole test suite:
# once in a plain build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
# The database servers the ODBC tests need, and the CUPS daemon with the PDF
# printer the printing tests print to, are started on 127.0.0.1 for the run and
# stopped afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh

jobs=$(nproc)
build() {  # build <dir> <extra cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The plain build is the one users run (optimised, no debug information, which
# costs a third of the compile time). The sanitizer build keeps assertions on and
# is not optimised: instrumented -O2 code takes three times as long to compile,
# and the tests are short.
build build -DCMAKE_BUILD_TYPE=Release
build build-asan -DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"

if [ -x scripts/test-servers.sh ]; then
  ./scripts/test-servers.sh start
  trap './scripts/test-servers.sh stop' EXIT
  # shellcheck disable=SC1091
  source build/test-servers.env
fi
if [ -x scripts/test-printer.sh ]; then
  ./scripts/test-printer.sh start
  trap '[ ! -x scripts/test-servers.sh ] || ./scripts/test-servers.sh stop; ./scripts/test-printer.sh stop' EXIT
  # shellcheck disable=SC1091
  source build/test-printer.env
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
if [ -x scripts/fuzz-smoke.sh ]; then
  ./scripts/fuzz-smoke.sh
fi
