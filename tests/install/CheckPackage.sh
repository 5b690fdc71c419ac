#!/usr/bin/env bash
# Makes the Debian package of a built tree with CPack, checks what it holds and declares,
# unpacks it into a throw-away root (nothing is installed on this machine) and starts the
# program from there against the simulated service, offscreen, until its first screen is
# on the window.
#
#   CheckPackage.sh BUILD_DIR DEVSERVER_PROGRAM [LSAN_SUPPRESSIONS]
#
# Exits 77 (skipped) when the Debian tools it needs are missing: scripts/setup.sh installs
# them.
set -euo pipefail

build=$1
devserver=$2
suppressions=${3:-}

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "CheckPackage: no $tool here (scripts/setup.sh installs dpkg-dev)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/package-check-XXXXXX)
service_pid=""
app_pid=""
cleanup() {
  for pid in $app_pid $service_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "CheckPackage: $*" >&2
  exit 1
}

# How long a wait for an event may take: long enough for a machine running three times as
# many processes as it has cores, as the C++ tests wait.
event_bound=120

# Waits until `file` holds `text`, at most `seconds`, while process `pid` lives.
wait_for_line() {
  local file=$1 text=$2 seconds=$3 pid=$4
  local deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF -- "$text" "$file" 2>/dev/null
}

# --- Making the package: the tree's own CPack configuration, with the quickest compression
# (the test's tree is a large sanitizer build; a release package keeps the default).
echo "== cpack"
timeout 600 cpack --config "$build/CPackConfig.cmake" -B "$work/out" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
shopt -s nullglob
packages=("$work"/out/*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one package, found: ${packages[*]:-none}"
package=${packages[0]}
echo "package: $(basename "$package")"

# --- What it declares and holds.
[ "$(dpkg-deb -f "$package" Package)" = dazodoz-roduvov ] || fail "wrong package name"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6webenginewidgets6 libssl3 libsqlite3-0 libcjson1 \
  libcurl4 libsecret-1-0 fonts-roboto-unhinted libqt6webenginecore6-bin; do
  [[ ",$depends," =~ [,\ ]$needed[\ ,\(] ]] || fail "Depends lacks $needed"
done
contents=$(dpkg-deb -c "$package")
for member in ./usr/bin/dazodoz-roduvov ./usr/share/applications/dazodoz-roduvov.desktop \
  ./usr/share/dazodoz-roduvov/deployment.json ./usr/share/dazodoz-roduvov/images/; do
  grep -qF " $member" <<<"$contents" || fail "the package lacks $member"
done
grep -qE " \./usr/lib/.*dazodoz-roduvov/dazodoz-roduvov-web\.so$" <<<"$contents" ||
  fail "the package lacks the web module"
# Only the application: no build tree, no test programs, no simulated service.
extra=$(grep -vE " \./usr/(bin/dazodoz-roduvov|lib/|share/(dazodoz-roduvov|applications)/)|/$" \
  <<<"$contents" || true)
[ -z "$extra" ] || fail "the package holds more than the application: $extra"

# --- Unpacked into a throw-away root.
root="$work/root"
dpkg-deb -x "$package" "$root"
entry="$root/usr/share/applications/dazodoz-roduvov.desktop"
grep -qx 'Exec="/usr/bin/dazodoz-roduvov" --open-url %u' "$entry" ||
  fail "the desktop entry does not start the installed program: $(cat "$entry")"
grep -qx 'MimeType=x-scheme-handler/ridizavodurirav;x-scheme-handler/cc2;' "$entry" ||
  fail "the desktop entry does not handle both schemes: $(cat "$entry")"
module=$(find "$root/usr/lib" -name dazodoz-roduvov-web.so)
for binary in "$root/usr/bin/dazodoz-roduvov" "$module"; do
  if ldd "$binary" | grep -q "not found"; then
    fail "$binary misses libraries: $(ldd "$binary" | grep "not found")"
  fi
done

# --- The installed program against the simulated service.
echo "== the installed program"
mkdir -p "$work/data"
"$devserver" --data "$work/service" --port 0 >"$work/service.log" 2>&1 &
service_pid=$!
wait_for_line "$work/service.log" "listening on" "$event_bound" "$service_pid" ||
  fail "the simulated service did not start: $(cat "$work/service.log")"

env -u DAZODOZ_RESOURCES -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
  QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  DAZODOZ_DEPLOYMENT="$work/service" \
  ${suppressions:+LSAN_OPTIONS=suppressions=$suppressions} \
  "$root/usr/bin/dazodoz-roduvov" >"$work/program.log" 2>&1 &
app_pid=$!
wait_for_line "$work/program.log" "The first screen is on the window." "$event_bound" "$app_pid" ||
  fail "the installed program showed no screen: $(cat "$work/program.log")"
! grep -q "resources are not in" "$work/program.log" ||
  fail "the installed program did not find its resources: $(cat "$work/program.log")"
! grep -q "deployment configuration could not be used" "$work/program.log" ||
  fail "the installed program did not take the service's configuration"
# It is the unpacked program, and nothing of the build tree is mapped into it. (Where an
# installed program finds its resources is the install_layout test's.)
[ "$(readlink -f "/proc/$app_pid/exe")" = "$(readlink -f "$root/usr/bin/dazodoz-roduvov")" ] ||
  fail "not the installed program"
if grep -qF "$build/" "/proc/$app_pid/maps"; then fail "the program maps files of the build tree"; fi

kill "$app_pid"
deadline=$((SECONDS + event_bound))
while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$app_pid" 2>/dev/null; do sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end on SIGTERM"; fi
echo "CheckPackage: the package installs and its program starts"
