#!/usr/bin/env bash
# Starts (or stops) the printer the printing tests print to: a private CUPS
# daemon listening on 127.0.0.1 only, on a free port, with its configuration,
# spool, state and logs in build/test-printer/ (in a directory of its own under
# /tmp when the user lp cannot enter the tree), and one PDF printer on the
# cups-pdf backend that writes each job as a PDF file into its out/ directory.
# Its jobs go PDF -> PostScript -> PDF; the first step is made by pdftocairo,
# which keeps the text readable by pdftotext (Ghostscript's loses it).
#
#   scripts/test-printer.sh start   # writes build/test-printer.env
#   scripts/test-printer.sh stop    # stops what start started, by PID
#
# build/test-printer.env exports:
#   CUPS_SERVER              where the CUPS clients (Qt's printing, lpstat) find the daemon
#   QM_TEST_PDF_PRINTER      the PDF printer's name
#   QM_TEST_PDF_PRINTER_OUT  the directory its PDF files appear in
# The system's CUPS configuration is left alone with one exception: the cups-pdf
# backend reads its settings only from /etc/cups, so start writes one file there,
# cups-pdf-<instance>.conf for this tree's own instance, and stop removes it.
# A printer that cannot be set up is left out of the file (its tests then skip
# and say why); the script still succeeds so that the rest of the suite runs.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base="$top/build/test-printer"
envfile="$top/build/test-printer.env"
printer=QuillmossPDF
# The backend's instance, named after this tree so that two trees do not share one.
instance="quillmoss-$(printf '%s' "$top" | md5sum | cut -c1-10)"
backendconf="/etc/cups/cups-pdf-$instance.conf"

log() { echo "test-printer: $*" >&2; }

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

start_cups() {
  local run port ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -x /usr/sbin/cupsd ] || { log "the CUPS daemon (cups-daemon) is not installed"; return 1; }
  command -v lpadmin >/dev/null 2>&1 || { log "the CUPS clients (cups-client) are not installed"; return 1; }
  [ -x /usr/lib/cups/backend/cups-pdf ] && [ -f "$ppd" ] ||
    { log "the PDF printer driver (printer-driver-cups-pdf) is not installed"; return 1; }
  [ "$(id -u)" -eq 0 ] || { log "the CUPS daemon and its PDF backend need root"; return 1; }
  # The daemon's helpers (user lp) must reach its spool: a tree they cannot
  # enter keeps the daemon's files in a directory of its own under /tmp.
  run="$base"
  if ! runuser -u lp -- test -x "$base" 2>/dev/null; then
    run=$(mktemp -d /tmp/quillmoss-test-printer.XXXXXX) || return 1
    chmod 755 "$run"
    log "user lp cannot enter $base: the daemon's files are in $run"
  fi
  echo "$run" >"$base/run"
  port=$(free_port)
  mkdir -p "$run/etc/ppd" "$run/spool/tmp" "$run/state" "$run/cache" "$run/log" "$run/pdf-spool" "$run/out"
  # The daemon's helpers run as lp; the backend writes as the job's user.
  chown root:lp "$run/spool" "$run/spool/tmp" "$run/cache"
  chmod 0710 "$run/spool"
  chmod 1770 "$run/spool/tmp"
  chmod 0770 "$run/cache"
  chmod 1777 "$run/out" "$run/pdf-spool"
  cat >"$run/etc/cups-files.conf" <<EOF
ServerRoot $run/etc
RequestRoot $run/spool
TempDir $run/spool/tmp
StateDir $run/state
CacheDir $run/cache
ErrorLog $run/log/error_log
AccessLog $run/log/access_log
PageLog $run/log/page_log
SystemGroup root
User lp
Group lp
FileDevice No
Sandboxing Relaxed
EOF
  cat >"$run/etc/cupsd.conf" <<EOF
LogLevel warn
Listen 127.0.0.1:$port
ServerName 127.0.0.1
ServerAlias *
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
MaxJobs 100
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  : >"$run/etc/printers.conf"
  chmod 0644 "$run/etc/cupsd.conf" "$run/etc/cups-files.conf"
  chmod 0600 "$run/etc/printers.conf"
  cat >"$backendconf" <<EOF
# Written by $top/scripts/test-printer.sh for its private CUPS daemon; removed by its stop.
Out $run/out
Spool $run/pdf-spool
Log $run/log
Grp root
UserUMask 0022
AnonUMask 0022
LogType 3
EOF
  /usr/sbin/cupsd -f -c "$run/etc/cupsd.conf" -s "$run/etc/cups-files.conf" >"$run/log/cupsd.out" 2>&1 &
  echo $! >"$base/pid"
  local i up=""
  for i in $(seq 1 50); do
    if lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q 'is running'; then up=1; break; fi
    kill -0 "$(cat "$base/pid")" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$up" ] || { log "the CUPS daemon did not start, see $run/log/"; return 1; }
  lpadmin -h "127.0.0.1:$port" -p "$printer" -E -v "cups-pdf:/$instance" -P "$ppd" \
      -o printer-error-policy=abort-job -o pdftops-renderer-default=pdftocairo >"$run/log/lpadmin.out" 2>&1 ||
    { log "the PDF printer could not be added, see $run/log/lpadmin.out"; return 1; }
  lpadmin -h "127.0.0.1:$port" -d "$printer" >>"$run/log/lpadmin.out" 2>&1
  {
    echo "export CUPS_SERVER='127.0.0.1:$port'"
    echo "export QM_TEST_PDF_PRINTER='$printer'"
    echo "export QM_TEST_PDF_PRINTER_OUT='$run/out'"
  } >>"$envfile.tmp"
  log "CUPS on 127.0.0.1:$port with the PDF printer $printer writing to $run/out"
}

stop_cups() {
  local pid
  if [ -f "$base/pid" ]; then
    pid=$(cat "$base/pid")
    if kill "$pid" 2>/dev/null; then
      local i
      for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null
    fi
    rm -f "$base/pid"
  fi
  rm -f "$backendconf"
  if [ -f "$base/run" ]; then
    case "$(cat "$base/run")" in
      /tmp/quillmoss-test-printer.*) rm -rf "$(cat "$base/run")" ;;
    esac
    rm -f "$base/run"
  fi
}

case "${1:-}" in
  start)
    stop_cups
    rm -rf "$base"
    mkdir -p "$base"
    chmod 755 "$base"
    : >"$envfile.tmp"
    start_cups || { log "printing tests will be skipped"; stop_cups; }
    mv "$envfile.tmp" "$envfile"
    ;;
  stop)
    stop_cups
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
exit 0
