#!/usr/bin/env bash
# Runs the application in a window.
#
#   bash scripts/run.sh [APPLICATION ARGUMENTS]
#       builds what is missing, starts the simulated service on 127.0.0.1 with its data
#       folder under the user's data directory, and the application configured only by
#       the files the service writes; closing the window stops the service.
#   bash scripts/run.sh --deployment DIR [APPLICATION ARGUMENTS]
#       runs the application against the deployment whose resources (deployment.json and
#       the files it names) are in DIR; no service is started.
#
# Application arguments: --open-url URL. While the application runs, a second start hands
# its URL to the running window and exits.
set -euo pipefail
cd "$(dirname "$0")/.."

deployment=""
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --deployment)
      [ $# -ge 2 ] || { echo "run.sh: --deployment needs a folder" >&2; exit 2; }
      deployment="$2"; shift 2 ;;
    --deployment=*) deployment="${1#--deployment=}"; shift ;;
    *) app_args+=("$1"); shift ;;
  esac
done

# A window needs a display; say so at once instead of failing later.
display_ok=0
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  display_ok=1
elif [ -n "${DISPLAY:-}" ]; then
  display_ok=1
  if [[ "$DISPLAY" =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
    display_ok=0
  fi
fi
if [ "$display_ok" -ne 1 ]; then
  echo "run.sh: no display to open a window on (set DISPLAY, or use xvfb-run)" >&2
  exit 1
fi
if [ -n "$deployment" ] && [ ! -f "$deployment/deployment.json" ]; then
  echo "run.sh: $deployment holds no deployment.json" >&2
  exit 2
fi

jobs=${VAZ_JOBS:-$(nproc)}
bash scripts/setup.sh --run
build=${VAZ_RUN_BUILD:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DVAZ_TESTS=OFF >/dev/null
fi
# A release build reads its deployment only from its installed resources, never from the
# folder this command hands it: it would start but could not reach the service.
if grep -q '^VAZ_DEVELOPMENT:BOOL=OFF$' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "run.sh: $build/ is a release build, which takes its deployment only from its installed resources; run a development build (the default build/, or VAZ_RUN_BUILD naming one)" >&2
  exit 2
fi
# The first build takes a while (see the README): say so then, and let every build show
# its progress. (A dry run cannot tell: with the source globs checked at each build it
# always stops at a CMake run.)
if [ ! -x "$build/app/shell/dazodoz-roduvov" ] || [ ! -x "$build/devserver/devserver" ]; then
  echo "run.sh: building the application and the simulated service in $build/ (the first build takes several minutes)" >&2
fi
cmake --build "$build" -j "$jobs" --target dazodoz-roduvov devserver
app="$build/app/shell/dazodoz-roduvov"

# A tree built with AddressSanitizer (the test command's) runs Qt WebEngine, which is not:
# Chromium inside it deletes some objects through another type, and the sanitizer would
# abort the window as a page closes. That one check is the engine's, as in the tests; every
# other check stays on. The leak check at exit passes over what the D-Bus library, the web
# engine and fontconfig keep past exit, as in the run command's test. The window and its
# pages are drawn in software there, and no GL driver is loaded at all: some drivers keep
# memory of their own to the end of the process, and as they are unloaded at exit it would be
# told as the program's, with no name to pass over. A build without the sanitizers keeps GL.
if grep -Eiq '^VAZ_(SANITIZE|FUZZ):BOOL=(ON|TRUE|1|YES|Y)$' "$build/CMakeCache.txt" 2>/dev/null; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$PWD/tests/shell/lsan.supp"
  export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
  # Only where pages are drawn in software: a GL backend asked for needs the integration.
  [ "$QT_QUICK_BACKEND" = software ] && export QT_XCB_GL_INTEGRATION="${QT_XCB_GL_INTEGRATION:-none}"
fi

if [ -n "$deployment" ]; then
  DAZODOZ_DEPLOYMENT="$(cd "$deployment" && pwd)" exec "$app" "${app_args[@]}"
fi

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
service_dir="$data_home/dazodoz-roduvov-devserver"
mkdir -p "$data_home"

# One service per data folder, and it runs while any window started by this command uses it.
# Every start holds a shared lock on the users' lock for its whole life (the program it hands
# over to inherits it); the start that gets the service's lock runs the service, and stops it
# only once it holds the users' lock alone: no window another start opened still uses it.
(umask 077 && : >>"$service_dir.lock" && : >>"$service_dir.users.lock")
exec 8<"$service_dir.users.lock"
flock -s 8
exec 9>"$service_dir.lock"
ready="$service_dir.ready"
if ! flock -n 9; then
  # Another start runs the service: this one waits until it listens (two starts at once),
  # then hands its link to the running window, or is the window itself.
  exec 9>&-
  for _ in $(seq 1 600); do
    [ -e "$ready" ] && break
    sleep 0.1
  done
  [ -e "$ready" ] || { echo "run.sh: the simulated service another start runs did not answer" >&2; exit 1; }
  DAZODOZ_DEPLOYMENT="$service_dir" exec "$app" "${app_args[@]}"
fi
rm -f "$ready"

# The log holds the short codes and unblock codes the service would send: the user's only.
log="$service_dir.log"
(umask 077 && : >"$log")
chmod 600 "$log"
"$build/devserver/devserver" --data "$service_dir" --port 0 > >(tee "$log") 2>&1 8<&- 9>&- &
service=$!
stop_service() {
  rm -f "$ready"
  kill "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
}
trap stop_service EXIT
trap 'exit 130' INT TERM

# The service writes the application's configuration before it says it listens.
for _ in $(seq 1 300); do
  grep -q "listening on" "$log" && break
  if ! kill -0 "$service" 2>/dev/null; then
    echo "run.sh: the simulated service did not start (see $log)" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "listening on" "$log" || { echo "run.sh: the simulated service did not answer" >&2; exit 1; }
(umask 077 && : >"$ready")

status=0
DAZODOZ_DEPLOYMENT="$service_dir" "$app" "${app_args[@]}" 9>&- || status=$?
# A window another start opened (two starts at once: its program won the window) may still
# use the service: it stops once that window has closed.
if ! flock -n -x 8; then
  echo "run.sh: another window uses the simulated service; it stops when that window closes" >&2
  flock -x 8
fi
exit "$status"
