#!/usr/bin/env bash
# Installs every Debian package that building and testing need. Safe to run again:
# it only touches apt when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libssl-dev libsqlite3-dev libcjson-dev libcurl4-openssl-dev
  libcpp-httplib-dev
  libsecret-1-dev
  dbus-daemon dbus-bin gnome-keyring
  clang libclang-rt-dev
  libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-webengine-dev
  fonts-roboto-unhinted xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
