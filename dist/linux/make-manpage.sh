#!/bin/sh
# make-manpage.sh PAGE INCLUDE NAME PROGRAM [--commands]
# Writes the manual page PAGE.gz with help2man from PROGRAM's --help and
# --version (INCLUDE adds the sections --help does not give), then checks it:
# groff must format it without a warning. --commands adds the section
# COMMANDS with every command's own help (quillmoss-cli).
set -eu
page=$1 include=$2 name=$3 program=$4 commands=${5:-}
set -- --include="$include"
if [ "$commands" = "--commands" ]; then
  "$(dirname "$0")/cli-commands-h2m.sh" "$program" > "$page.commands.h2m"
  set -- "$@" --include="$page.commands.h2m"
fi
help2man --no-info --section=1 "$@" --name="$name" --output="$page" "$program"
rm -f "$page.commands.h2m"
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1 || true)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings" >&2
  echo "make-manpage.sh: $page has formatting problems" >&2
  exit 1
fi
# No date in the page: the same sources make the same package.
gzip -9nf "$page"
