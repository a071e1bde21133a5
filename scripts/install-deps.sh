#!/usr/bin/env bash
# Installs every Debian package Quillmoss needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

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
  # packaging and the Windows cross-build of the platform layer
  appstream lintian help2man mingw-w64 wine64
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
