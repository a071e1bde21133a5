#!/bin/sh
# cli_help_test.sh VERSION QUILLMOSS-CLI QUILLMOSS MOSSLING
# Every program answers --version with the project's version, and the --help
# of every command says what it does, its usage, its options and its exit status.
set -eu
version=$1 cli=$2 quillmoss=$3 mossling=$4
fail() { echo "FAIL: $*" >&2; status=1; }
status=0

for p in "$cli" "$quillmoss" "$mossling"; do
  name=$(basename "$p")
  out=$(env -u DISPLAY QT_QPA_PLATFORM=none "$p" --version) || fail "$name --version failed"
  [ "$out" = "$name $version" ] || fail "$name --version says '$out', not '$name $version'"
done
for p in "$quillmoss" "$mossling"; do
  # Answered without a display: no platform plugin is loaded.
  help=$(env -u DISPLAY QT_QPA_PLATFORM=none "$p" --help) || fail "$(basename "$p") --help failed"
  for part in "Usage: $(basename "$p")" "Options:" "--version" "Exit status:" "XDG_CONFIG_HOME"; do
    printf '%s\n' "$help" | grep -qF -- "$part" || fail "$(basename "$p") --help lacks '$part'"
  done
done

commands() {
  "$cli" "$@" --help | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }'
}
leaves=0
walk() {
  subs=$(commands "$@")
  if [ -z "$subs" ]; then
    leaves=$((leaves + 1))
    help=$("$cli" "$@" --help) || { fail "$* --help failed"; return; }
    first=$(printf '%s\n' "$help" | head -n 1)
    case $first in "" | Usage:*) fail "'$*' --help does not say what the command does" ;; esac
    for part in "Usage: quillmoss-cli $*" "Options:" "Exit status: 0 "; do
      printf '%s\n' "$help" | grep -qF -- "$part" || fail "'$*' --help lacks '$part'"
    done
    return
  fi
  for sub in $subs; do walk "$@" "$sub"; done
}
for group in $(commands); do walk "$group"; done
[ "$leaves" -gt 10 ] || fail "only $leaves commands found"
[ $status -eq 0 ] && echo "the help of $leaves commands checked"
exit $status
