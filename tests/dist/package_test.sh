#!/bin/sh
# package_test.sh BUILD_DIR FIXTURES WORK
# Makes the Debian package of BUILD_DIR with CPack, unpacks it into an empty
# root and runs what it installed from there: quillmoss-cli on a fixture, and
# the desktop entry's Exec line under Xvfb until the main window shows, with
# its program directory (preferences, saved connections) in
# $XDG_CONFIG_HOME/quillmoss.
# Exit status 77 (a skip) when the machine cannot make or unpack packages.
set -eu
build=$1 fixtures=$2 work=$3

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (packaging is for Debian systems)"
done
[ -f "$build/CPackConfig.cmake" ] || skip "no CPack configuration in $build"
[ -f "$build/dist/man/quillmoss-cli.1.gz" ] || skip "the manual pages were not made (help2man missing)"

rm -rf "$work"
mkdir -p "$work/pkg" "$work/root" "$work/home" "$work/config"

# ---- the package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the package"; }
deb=$(ls "$work"/pkg/*.deb)
version=$("$build/app/cli/quillmoss-cli" --version | sed 's/^quillmoss-cli //')
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillmoss ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), the programs say $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 libodbc2 qt6-qpa-plugins; do
  field Depends | tr ',' '\n' | grep -q "^ *$dep\( \|$\)" || fail "Depends lacks $dep: $(field Depends)"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] && [ -n "$(field Section)" ] || fail "control fields missing"

# ---- unpacked into an empty root
dpkg -x "$deb" "$work/root"
r=$work/root/usr
for f in bin/quillmoss bin/mossling bin/quillmoss-cli share/quillmoss/ScriptSyntax.txt \
         share/applications/org.quillmoss.Quillmoss.desktop share/metainfo/org.quillmoss.Quillmoss.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.quillmoss.Quillmoss.svg \
         share/man/man1/quillmoss.1.gz share/man/man1/mossling.1.gz share/man/man1/quillmoss-cli.1.gz \
         share/bash-completion/completions/quillmoss-cli share/doc/quillmoss/copyright share/doc/quillmoss/changelog.gz; do
  [ -e "$r/$f" ] || fail "the package lacks /usr/$f"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$r/share/icons/hicolor/${size}x$size/apps/org.quillmoss.Quillmoss.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $png is not $size pixels square"
done
if find "$work/root" -iname '*test*driver*' -o -iname '*odbc_test*' | grep -q .; then
  fail "the ODBC test driver is in the package"
fi
cmp -s "$r/share/quillmoss/ScriptSyntax.txt" "$build/app/ScriptSyntax.txt" || fail "ScriptSyntax.txt differs"
# Every command has its section in the manual page.
zcat "$r/share/man/man1/quillmoss-cli.1.gz" > "$work/cli.1"
for cmd in "table info" "table dump" "lang run" "report run" "script run"; do
  grep -q "^\.SS \"$cmd\"" "$work/cli.1" || fail "quillmoss-cli(1) has no section for $cmd"
done
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$r/share/metainfo/org.quillmoss.Quillmoss.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "the AppStream metainfo does not validate"; }
fi
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
fi

# ---- the command line from the root
out=$("$r/bin/quillmoss-cli" --version)
[ "$out" = "quillmoss-cli $version" ] || fail "quillmoss-cli --version says: $out"
"$r/bin/quillmoss-cli" table info "$fixtures/plain/dbase_03.dbf" >"$work/info.installed" || fail "table info failed"
"$build/app/cli/quillmoss-cli" table info "$fixtures/plain/dbase_03.dbf" >"$work/info.build"
cmp -s "$work/info.installed" "$work/info.build" || fail "the installed table info differs from the build's"
grep -q "dbase_03" "$work/info.installed" || fail "table info names no table: $(cat "$work/info.installed")"

# ---- the desktop entry's Exec line, under Xvfb
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xwininfo >/dev/null 2>&1; then
  skip "Xvfb or xwininfo missing: the desktop entry was not started (the rest passed)"
fi
exec_line=$(sed -n 's/^Exec=//p' "$r/share/applications/org.quillmoss.Quillmoss.desktop")
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
# Field codes (%f, %U, ...) stand for no argument here.
exec_line=$(printf '%s' "$exec_line" | sed 's/ *%[a-zA-Z]//g')
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(cat "$work/display")
(cd "$work/home" && exec env -u QT_QPA_PLATFORM DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
   PATH="$r/bin:$PATH" $exec_line >"$work/app.log" 2>&1) &
app=$!
i=0
while [ $i -lt 300 ]; do
  if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Quillmoss '; then break; fi
  kill -0 "$app" 2>/dev/null || { cat "$work/app.log"; fail "the program ended before a window appeared"; }
  sleep 0.1
  i=$((i + 1))
done
[ $i -lt 300 ] || { cat "$work/app.log"; fail "no Quillmoss window appeared within 30 seconds"; }
[ -d "$work/config/quillmoss" ] || fail "the configuration directory was not made"
# The program directory, where the preferences and the saved connections are
# read and written, is its working directory once it runs.
if [ -e "/proc/$app/cwd" ]; then
  cwd=$(readlink "/proc/$app/cwd")
  [ "$cwd" = "$work/config/quillmoss" ] || fail "the program works in $cwd, not in \$XDG_CONFIG_HOME/quillmoss"
fi
kill -TERM "$app" 2>/dev/null || true
i=0
while kill -0 "$app" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
app=""
[ -z "$(ls -A "$work/home")" ] || fail "the program left files where it was started: $(ls -A "$work/home")"
echo "package $deb installed and ran from an empty root"
