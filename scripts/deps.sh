#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
# dbus-daemon: the desktop-notification test starts a private session bus; e2fsprogs: chattr, for
# the daemon-install test's file the user cannot delete; libxcb1-dev: the stand-in system tray
# (tools/tray_host) for an X display that has none; qt6-translations-l10n: Qt's own catalogues of
# its standard controls, loaded in the user's language; strace: the atomic-write test reads which
# calls a write makes (that each rename is followed by a sync of its folder).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-svg-dev qt6-httpserver-dev qcoro-qt6-dev
  libyaml-dev nlohmann-json3-dev zlib1g-dev libzip-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qt-labs-platform xvfb xauth
  dbus-daemon e2fsprogs libxcb1-dev qt6-translations-l10n strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
