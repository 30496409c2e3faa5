#!/usr/bin/env bash
# Builds the Debian package from a Release build, checks it with lintian, installs it with apt-get,
# checks the installed desktop entry, icons, man page, AppStream metadata, copyright file and change
# log, starts the installed program (offscreen, then under a virtual X display to see its window
# icon), drives it with real X input (tests/app/installed_smoke.sh), and removes the package again
# together with anything apt-get pulled in for it. Needs root (or sudo) for apt-get and for the
# smoke test's mount namespace; refuses to run while corvane is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/package
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "package test: $*" >&2
  exit 1
}

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | LC_ALL=C sort
}

is_installed() {
  dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

# True while dpkg knows any trace of the package: installed, half-installed or config files left.
is_present() {
  dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^.[^n]'
}

# The check must leave the machine as it found it, so it never replaces an installed copy.
if is_present corvane; then
  fail "a corvane package is already on this machine; remove it first (apt-get purge corvane)"
fi

bash scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir"
rm -f "$build_dir"/corvane_*.deb
(cd "$build_dir" && cpack -G DEB) >"$build_dir/cpack.log" 2>&1 || { cat "$build_dir/cpack.log"; fail "cpack failed"; }
debs=("$build_dir"/corvane_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no corvane_*.deb in $build_dir"
deb=${debs[0]}
echo "built $deb"

# Control fields. Depends must name the package of every library the executable links; the
# linker keeps only the libraries the code uses, so Qt Network and Qt Serial Port are required as
# soon as the executable links them. The helper programs are only recommended.
relation_names() {
  tr ',|' '\n' | sed 's/^ *//; s/[ (].*//' | sed '/^$/d'
}
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
required=(libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5)
linked=$(readelf -d "$build_dir/src/corvane" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if grep -qx 'libQt5Network.so.5' <<<"$linked"; then required+=(libqt5network5); fi
if grep -qx 'libQt5SerialPort.so.5' <<<"$linked"; then required+=(libqt5serialport5); fi
for pkg in "${required[@]}"; do
  relation_names <<<"$depends" | grep -qxF "$pkg" || fail "Depends lacks $pkg"
done
qt_translations=qttranslations5-l10n
if grep -qx 'libQt6Core.so.6' <<<"$linked"; then qt_translations=qt6-translations-l10n; fi
for pkg in socat iproute2 kmod fonts-wqy-microhei fonts-noto-cjk "$qt_translations"; do
  relation_names <<<"$recommends" | grep -qxF "$pkg" || fail "Recommends lacks $pkg"
done

# lintian's errors fail the test; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors on $deb"
echo "lintian: no errors"

work=$(mktemp -d)
app_pid=""
we_installed=0
before="$work/packages-before"
installed_packages >"$before"

cleanup() {
  local status=$?
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ "$we_installed" -eq 1 ]; then
    # The package, in whatever state a failure left it, and whatever apt-get installed along
    # with it, so nothing is left behind.
    if is_present corvane; then
      "${sudo_cmd[@]}" apt-get purge -y -q corvane >/dev/null 2>&1 || status=1
    fi
    local extra
    extra=$(LC_ALL=C comm -13 "$before" <(installed_packages) | tr '\n' ' ')
    if [ -n "$extra" ]; then
      echo "removing what came with the package: $extra"
      # shellcheck disable=SC2086
      "${sudo_cmd[@]}" apt-get purge -y -q $extra >/dev/null || status=1
    fi
    if is_present corvane || [ -e /usr/bin/corvane ]; then
      echo "package test: corvane is still on the machine after the purge" >&2
      status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# apt-get fetches a local file as the _apt user, who must be able to read it.
chmod 755 "$work"
cp "$deb" "$work/"
chmod 644 "$work/$(basename "$deb")"
we_installed=1
"${sudo_cmd[@]}" apt-get install -y -q "$work/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
is_installed corvane || fail "corvane is not installed after apt-get install"

# Installed files.
program=/usr/bin/corvane
entry=/usr/share/applications/corvane.desktop
[ -x "$program" ] || fail "$program is missing"
if ldd "$program" | grep -q 'not found'; then
  ldd "$program"
  fail "$program has unresolved libraries"
fi
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ "$(command -v "$exec_name")" = "$program" ] || fail "Exec=$exec_name does not start $program"
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no scalable icon named $icon_name"
for size in 16 22 24 32 48 64 128 256; do
  png="/usr/share/icons/hicolor/${size}x${size}/apps/$icon_name.png"
  [ -f "$png" ] || fail "$png is missing"
  # Width and height are the two big-endian words at bytes 16 to 23 of a PNG.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims, not ${size}x${size}"
done
gzip -t /usr/share/man/man1/corvane.1.gz || fail "the man page is not a valid gzip file"
zcat /usr/share/man/man1/corvane.1.gz | grep -q '^\.TH CORVANE 1' || fail "the man page has no .TH CORVANE 1 header"
metainfo=(/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no AppStream metainfo under /usr/share/metainfo"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects ${metainfo[0]}"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "${metainfo[0]}" ||
  fail "the metainfo does not launch $(basename "$entry")"
copyright=/usr/share/doc/corvane/copyright
head -n1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "$copyright is not in the machine-readable format"
grep -q '^License: GPL-3.0-or-later' "$copyright" || fail "$copyright does not name GPL-3.0-or-later"
zcat /usr/share/doc/corvane/changelog.gz | head -n1 | grep -q "^corvane ($(dpkg-deb -f "$deb" Version))" ||
  fail "changelog.gz does not start with this version"

# The command line answers without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version)" = "corvane $(dpkg-deb -f "$deb" Version)" ] ||
  fail "corvane --version does not print the package version"

# The program gets a settings folder of its own, so the run touches nothing of the user's.
mkdir -m 700 "$work/home" "$work/runtime"
run_env=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime")

# Offscreen: up means the platform plugin is loaded and the main thread waits in the event loop's
# poll (construction is over); then it must stay up for a few seconds on its own.
"${run_env[@]}" QT_QPA_PLATFORM=offscreen "$program" >"$work/offscreen.log" 2>&1 &
app_pid=$!
up=0
for _ in $(seq 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  if grep -q 'libqoffscreen' "/proc/$app_pid/maps" 2>/dev/null &&
    grep -q 'poll' "/proc/$app_pid/wchan" 2>/dev/null; then
    up=1
    break
  fi
  sleep 0.1
done
if [ "$up" -ne 1 ]; then
  cat "$work/offscreen.log"
  fail "the installed program did not come up offscreen"
fi
sleep 3
if ! kill -0 "$app_pid" 2>/dev/null; then
  cat "$work/offscreen.log"
  fail "the installed program ended by itself"
fi
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 143 ] || { cat "$work/offscreen.log"; fail "exit status $status after SIGTERM, expected 143"; }
echo "offscreen: came up, kept running, ended by SIGTERM"

# Under a virtual X display the main window must carry the application icon.
cat >"$work/x11-check.sh" <<'EOF'
#!/usr/bin/env bash
set -u
"$@" >"$LOG" 2>&1 &
pid=$!
icon=""
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  icon=$(xprop -name "Corvane (Linux)" -notype -len 8 _NET_WM_ICON 2>/dev/null) && break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "$icon"
EOF
icon=$(LOG="$work/x11.log" "${run_env[@]}" timeout 60 xvfb-run -a bash "$work/x11-check.sh" "$program")
echo "window icon: $(tr -s '\t\n' '  ' <<<"$icon")"
grep -q 'Icon (256 x 256)' <<<"$icon" || { cat "$work/x11.log"; fail "the main window has no 256 px icon"; }

# Real X input on the installed program: serial send by Ctrl+Return, Chinese with Qt's own texts, Ctrl+Q.
"${sudo_cmd[@]}" bash tests/app/installed_smoke.sh "$program" || fail "the X smoke test of the installed program failed"

"${sudo_cmd[@]}" apt-get purge -y -q corvane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge failed"; }
if is_present corvane; then fail "dpkg still knows corvane after apt-get purge"; fi
if [ -e "$program" ] || [ -e "$entry" ]; then fail "files are left after apt-get purge"; fi
echo "package test: passed"
