#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the benchmarks and
# the desktop program need. Safe to run again: it only asks apt for what is
# missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # service libraries
  libcpp-httplib-dev libboost1.81-dev nlohmann-json3-dev libsqlite3-dev libmariadb-dev
  libssl-dev libcrypt-dev libjwt-dev libxlsxwriter-dev libzip-dev libexpat1-dev
  # remembered passwords on Linux: the Secret Service through libsecret
  libsecret-1-dev
  # desktop client
  qt6-base-dev qt6-charts-dev qt6-svg-dev qt6-webengine-dev libgl-dev
  fonts-noto-cjk qt6-translations-l10n
  # the insurance check's store goes through Qt SQL, whose SQLite driver is its own package
  libqt6sql6-sqlite
  # the Windows compile check
  g++-mingw-w64-x86-64-posix
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev wrk curl sqlite3 python3 python3-cryptography
  mariadb-server-core mariadb-client-core xvfb xauth x11-utils libreoffice-calc-nogui
  # a real keyring in a private session bus for the remembered-password test
  gnome-keyring dbus-x11 dbus-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
