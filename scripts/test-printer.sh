#!/usr/bin/env bash
# Starts (or stops) the printer the printing tests print to: a private CUPS
# daemon listening on 127.0.0.1 only, on a free port, with its configuration,
# spool, state and logs in build/test-printer/, and one PDF printer on the
# cups-pdf backend that writes each job as a PDF file into build/test-printer/out.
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
  local port ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -x /usr/sbin/cupsd ] || { log "the CUPS daemon (cups-daemon) is not installed"; return 1; }
  command -v lpadmin >/dev/null 2>&1 || { log "the CUPS clients (cups-client) are not installed"; return 1; }
  [ -x /usr/lib/cups/backend/cups-pdf ] && [ -f "$ppd" ] ||
    { log "the PDF printer driver (printer-driver-cups-pdf) is not installed"; return 1; }
  [ "$(id -u)" -eq 0 ] || { log "the CUPS daemon and its PDF backend need root"; return 1; }
  port=$(free_port)
  mkdir -p "$base/etc/ppd" "$base/spool/tmp" "$base/state" "$base/cache" "$base/log" "$base/pdf-spool" "$base/out"
  # The daemon's helpers run as lp; the backend writes as the job's user.
  chown root:lp "$base/spool" "$base/spool/tmp" "$base/cache"
  chmod 0710 "$base/spool"
  chmod 1770 "$base/spool/tmp"
  chmod 0770 "$base/cache"
  chmod 1777 "$base/out" "$base/pdf-spool"
  cat >"$base/etc/cups-files.conf" <<EOF
ServerRoot $base/etc
RequestRoot $base/spool
TempDir $base/spool/tmp
StateDir $base/state
CacheDir $base/cache
ErrorLog $base/log/error_log
AccessLog $base/log/access_log
PageLog $base/log/page_log
SystemGroup root
User lp
Group lp
FileDevice No
Sandboxing Relaxed
EOF
  cat >"$base/etc/cupsd.conf" <<EOF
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
  : >"$base/etc/printers.conf"
  chmod 0644 "$base/etc/cupsd.conf" "$base/etc/cups-files.conf"
  chmod 0600 "$base/etc/printers.conf"
  cat >"$backendconf" <<EOF
# Written by $top/scripts/test-printer.sh for its private CUPS daemon; removed by its stop.
Out $base/out
Spool $base/pdf-spool
Log $base/log
Grp root
UserUMask 0022
AnonUMask 0022
LogType 3
EOF
  /usr/sbin/cupsd -f -c "$base/etc/cupsd.conf" -s "$base/etc/cups-files.conf" >"$base/log/cupsd.out" 2>&1 &
  echo $! >"$base/pid"
  local i up=""
  for i in $(seq 1 50); do
    if lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q 'is running'; then up=1; break; fi
    kill -0 "$(cat "$base/pid")" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$up" ] || { log "the CUPS daemon did not start, see $base/log/"; return 1; }
  lpadmin -h "127.0.0.1:$port" -p "$printer" -E -v "cups-pdf:/$instance" -P "$ppd" \
      -o printer-error-policy=abort-job -o pdftops-renderer-default=pdftocairo >"$base/log/lpadmin.out" 2>&1 ||
    { log "the PDF printer could not be added, see $base/log/lpadmin.out"; return 1; }
  lpadmin -h "127.0.0.1:$port" -d "$printer" >>"$base/log/lpadmin.out" 2>&1
  {
    echo "export CUPS_SERVER='127.0.0.1:$port'"
    echo "export QM_TEST_PDF_PRINTER='$printer'"
    echo "export QM_TEST_PDF_PRINTER_OUT='$base/out'"
  } >>"$envfile.tmp"
  log "CUPS on 127.0.0.1:$port with the PDF printer $printer writing to $base/out"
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
