#!/usr/bin/env bash
# Installs every Debian package Quillmoss needs to build, run and test.
# Idempotent: packages already present are left alone.
#
#   install-deps.sh --sources DIR NAME...
# unpacks the Debian source packages NAME... into DIR (once) for the Windows
# cross-build (scripts/build-windows.sh), adding a deb-src entry for the same
# mirror and suites as the system's own Debian sources when there is none.
set -euo pipefail

if [ "${1:-}" = "--sources" ]; then
  dir=$2
  shift 2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  mkdir -p "$dir"
  wanted=()
  for name in "$@"; do
    compgen -G "$dir/$name-[0-9]*/" >/dev/null || wanted+=("$name")
  done
  ((${#wanted[@]})) || exit 0
  list=/etc/apt/sources.list.d/quillmoss-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The first Debian entry's mirror, suites and components.
    main=/etc/apt/sources.list.d/debian.sources
    uri=$(sed -n 's/^URIs: *//p' "$main" | head -n 1)
    suites=$(sed -n 's/^Suites: *//p' "$main" | head -n 1)
    components=$(sed -n 's/^Components: *//p' "$main" | head -n 1)
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${uri:-http://deb.debian.org/debian}" "${suites:-bookworm}" "${components:-main}" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
  fi
  (cd "$dir" && apt-get source -qq "${wanted[@]}" >/dev/null 2>&1) || (cd "$dir" && apt-get source "${wanted[@]}")
  exit 0
fi

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6svg6
  libgl-dev
  unixodbc-dev libfreexl-dev libpugixml-dev libfmt-dev libcli11-dev libsqlite3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  # run
  unixodbc odbcinst libsqliteodbc sqlite3 qt6-qpa-plugins
  # test servers and drivers, screenshots
  postgresql odbc-postgresql mariadb-server odbc-mariadb
  xvfb xdotool x11-apps imagemagick
  # printing tests: a private CUPS daemon with a PDF printer, PDFs read back
  cups-daemon cups-client printer-driver-cups-pdf poppler-utils
  # spreadsheets and JSON in and out, read back by independent readers
  libxlsxwriter-dev libzip-dev nlohmann-json3-dev python3-openpyxl python3-pyodbc
  # the ODBC driver under LibreOffice Base, headless, driven from Python
  libreoffice-base libreoffice-base-drivers python3-uno
  # packaging and the Windows cross-build of the platform layer
  appstream lintian help2man mingw-w64 wine64 dpkg-dev libz-mingw-w64-dev tcl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Quillmoss Tables ODBC driver the build writes, for the workbench's demo
# row and for any ODBC client (registering the path before the build is fine).
"$(dirname "$0")/register-odbc-driver.sh" >/dev/null || echo "install-deps: the Quillmoss Tables driver was not registered" >&2
