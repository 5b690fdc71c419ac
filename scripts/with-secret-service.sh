#!/usr/bin/env bash
# Runs a program (a test program) beside a throw-away Secret Service: a private session bus
# from dbus-run-session and a gnome-keyring-daemon whose login keyring lives in a temporary
# folder, unlocked with a random password. The user's own bus and keyring are never
# touched. Fails when the service does not come up, so a test run never passes without it
# by accident.
set -euo pipefail

if [ "${1:-}" != "--inside-session" ]; then
  # The private bus ends with the program. The bus starts the keyring's prompter when a
  # locked collection is read: without a display it fails at once, as a headless start
  # does, instead of showing a window; the program gets the display back.
  export VAZ_OUTER_DISPLAY="${DISPLAY-}" VAZ_OUTER_WAYLAND_DISPLAY="${WAYLAND_DISPLAY-}"
  exec env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- "$0" --inside-session "$@"
fi
shift

keyring_home=$(mktemp -d)
daemon=
cleanup() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$keyring_home"
}
trap cleanup EXIT

head -c 24 /dev/urandom | base64 | tr -d '\n' |
  env HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
    XDG_RUNTIME_DIR="$keyring_home" XDG_CONFIG_HOME="$keyring_home/config" \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$keyring_home/daemon.log" 2>&1 &
daemon=$!

answers() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
# Two minutes, as the tests wait for any event: on a busy machine the daemon can take a
# while to claim its name.
deadline=$((SECONDS + 120))
until answers; do
  if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$daemon" 2>/dev/null; then
    echo "The Secret Service for the tests did not start:" >&2
    cat "$keyring_home/daemon.log" >&2
    exit 1
  fi
  sleep 0.05
done

[ -n "$VAZ_OUTER_DISPLAY" ] && export DISPLAY="$VAZ_OUTER_DISPLAY"
[ -n "$VAZ_OUTER_WAYLAND_DISPLAY" ] && export WAYLAND_DISPLAY="$VAZ_OUTER_WAYLAND_DISPLAY"
unset VAZ_OUTER_DISPLAY VAZ_OUTER_WAYLAND_DISPLAY
# Tests use a Secret Service only where this says it is a throw-away one.
export VAZ_THROWAWAY_SECRET_SERVICE=1

status=0
"$@" || status=$?
exit "$status"
