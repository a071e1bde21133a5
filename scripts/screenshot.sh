#!/usr/bin/env bash
# Starts Quillmoss under a virtual X server, optionally sends a key sequence,
# and saves a PNG of the whole screen.
#
#   scripts/screenshot.sh OUT.png [KEYS] [PROGRAM ARGUMENTS...]
#
# KEYS is a blank-separated list of xdotool key names ("Escape", "ctrl+a",
# "F7"), with three extras: "click:X,Y" clicks the mouse at screen position
# X,Y, "type:TEXT" types TEXT (no blanks), "sleep:S" waits S seconds.
# QM_PROGRAM names another program to start (default: build/app/quillmoss,
# built first when missing). QM_SCREEN sets the screen size (1280x800x24).
# The main window's caption is printed on standard output.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 OUT.png [KEYS] [PROGRAM ARGUMENTS...]" >&2
  exit 2
fi
out=$(realpath -m "$1"); shift
keys=""
if [ $# -gt 0 ]; then keys=$1; shift; fi

program=${QM_PROGRAM:-$top/build/app/quillmoss}
if [ ! -x "$program" ]; then
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build" --target "$(basename "$program")" >/dev/null
fi

display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 "${QM_SCREEN:-1280x800x24}" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then
    # A shutdown request first (the program ends its run), then by force.
    kill "$app_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
unset QT_QPA_PLATFORM
for _ in $(seq 50); do
  xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done

(cd "$top" && exec "$program" "$@") &
app_pid=$!
# Wait for a visible window of the program (at most 15 s).
window=""
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
sleep 1

for k in $keys; do
  case "$k" in
    click:*) xy=${k#click:}; xdotool mousemove "${xy%,*}" "${xy#*,}" click 1 ;;
    type:*) xdotool type --delay 50 "${k#type:}" ;;
    sleep:*) sleep "${k#sleep:}" ;;
    *) xdotool key "$k" ;;
  esac
  sleep 0.4
done
sleep 0.5

if [ -n "$window" ]; then
  echo "caption: $(xdotool getwindowname "$window" 2>/dev/null || true)"
fi
import -window root "$out"
echo "saved: $out"
