#!/bin/sh
# cli-commands-h2m.sh QUILLMOSS-CLI
# Writes, as a help2man include, the section COMMANDS of quillmoss-cli(1):
# every command's own --help (what it does, its options, its exit status).
set -eu
cli=$1
# The commands of a help text: the first word of each line under "Subcommands:".
commands() {
  "$cli" "$@" --help | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }'
}
# Help text as roff: backslashes and minus signs escaped, no line read as a request.
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}
walk() {
  subs=$(commands "$@")
  if [ -z "$subs" ]; then
    printf '.SS "%s"\n.nf\n' "$*"
    "$cli" "$@" --help | roff
    printf '.fi\n'
    return
  fi
  for sub in $subs; do walk "$@" "$sub"; done
}
echo "[COMMANDS]"
for group in $(commands); do walk "$group"; done
