#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; with --run only those that
# building and running the application need. Safe to run again: it touches apt only when
# something is missing, and says what it installs. As root it installs at once; otherwise
# it asks before using sudo, and without a terminal to ask on it prints the command and
# stops.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  libssl-dev libsqlite3-dev libcjson-dev libcurl4-openssl-dev
  libcpp-httplib-dev
  libsecret-1-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-webengine-dev qt6-translations-l10n libnss3-dev
  fonts-roboto-unhinted
)
test_packages=(
  libgtest-dev libgmock-dev
  dbus-daemon dbus-bin gnome-keyring
  clang libclang-rt-dev lld
  libbenchmark-dev
  xvfb xauth
  dpkg-dev
  python3 python3-dbus python3-gi
)

packages=("${run_packages[@]}")
case "${1:-}" in
  --run) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "setup.sh: usage: setup.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup.sh: installing the Debian packages ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi

command="sudo apt-get install --no-install-recommends ${missing[*]}"
if [ ! -t 0 ]; then
  echo "setup.sh: they need root; run this, then start again:" >&2
  echo "  $command" >&2
  exit 1
fi
read -r -p "setup.sh: install them with sudo? [y/N] " answer
case "$answer" in
  [yY] | [yY][eE][sS]) ;;
  *) echo "setup.sh: nothing installed; they are needed to go on" >&2; exit 1 ;;
esac
sudo apt-get update -qq
sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
