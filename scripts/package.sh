#!/usr/bin/env bash
# Builds the Debian package of Quillmoss with CPack and checks it.
#
#   ./scripts/package.sh            # a hardened Release build in build-package, then its package
#   ./scripts/package.sh BUILD_DIR  # the package of a build made already
#
# The package (build-package/quillmoss_VERSION_ARCH.deb) holds quillmoss,
# mossling and quillmoss-cli, ScriptSyntax.txt, the desktop entry, the icon in
# the hicolor sizes, the AppStream metainfo, the manual pages (help2man, from
# the programs' --help) and the bash completion of quillmoss-cli; its
# dependencies come from dpkg-shlibdeps. It is checked with lintian (no
# error allowed) and appstreamcli. Install it with
#   sudo apt install ./build-package/quillmoss_*.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
./scripts/install-deps.sh

if (($# > 0)); then
  build=$(cd "$1" && pwd)
else
  build=$top/build-package
  # The hardening Debian builds its packages with; no tests or benchmarks.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" >/dev/null
  cmake --build "$build" -j "${QM_JOBS:-$(nproc)}"
fi

rm -f "$build"/quillmoss_*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build" >/dev/null
rm -rf "$build/_CPack_Packages"
deb=$(ls "$build"/quillmoss_*.deb)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"
appstreamcli validate --no-net "$scratch"/usr/share/metainfo/*.metainfo.xml
lintian --fail-on error "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends
echo "$deb"
