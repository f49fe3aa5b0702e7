#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need, and any named as
# arguments: scripts/install-deps.sh [PACKAGE...]
# Only what is missing is installed; safe to run again.
set -euo pipefail

# fonts-dejavu-core holds the only fonts the screens' tests draw in (tests/common/fonts.conf).
# openbox and trayer are the window manager and tray host of the real-program story that restarts
# the program in a desktop of its own.
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-websockets-dev qcoro-qt6-dev libqt6svg6
  libgl-dev zlib1g-dev libminizip-dev libsecret-1-dev libglib2.0-dev libssl-dev openssl
  libcpp-httplib-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpam0g-dev fonts-dejavu-core
  gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xdotool x11-utils x11-apps netpbm
  openbox trayer
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
