#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<name>/) with clang in build-fuzz and runs
# each for a short, fixed time on its seed corpus (fuzz/<name>/corpus).
# Fails when a target crashes, leaks, times out on an input or fails to build.
# New inputs found go to a scratch directory, never into the seed corpus;
# a crashing input is kept under build-fuzz/artifacts/.
#   FUZZ_SECONDS   seconds per target (default 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=${FUZZ_SECONDS:-30}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DQM_BUILD_FUZZ=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
ran=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  out="$build/fuzz/$name"
  [ -d "$out" ] || continue
  for exe in "$out"/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    target=$(basename "$exe")
    scratch=$(mktemp -d)
    seeds=()
    [ -d "$dir/corpus" ] && seeds=("$dir/corpus")
    echo "== $target: ${seconds}s on ${seeds[*]:-an empty corpus}"
    if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
         "$scratch" "${seeds[@]}" >"$build/artifacts/$target.log" 2>&1; then
      echo "!! $target failed; see $build/artifacts/$target.log"
      tail -n 40 "$build/artifacts/$target.log"
      failed=1
    else
      grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/artifacts/$target.log" | tail -n 2 || true
    fi
    rm -rf "$scratch"
    ran=$((ran + 1))
  done
done
echo "fuzz smoke: $ran targets run"
exit "$failed"
