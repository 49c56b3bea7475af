#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a GNOME Keyring of its
# own, unlocked, in a scratch home: the remembered passwords' store on Linux,
# for real, without touching the user's keyring. Skips (77) only when the
# packages are missing.
#
# usage: in_private_keyring.sh <command> [args...]
set -euo pipefail
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "secret_service: skipped, $tool is missing (scripts/install-deps.sh installs dbus-bin and gnome-keyring)"
    exit 77
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
unset DBUS_SESSION_BUS_ADDRESS
# The tests fail instead of skipping when no Secret Service answers here.
export TAMSU_EXPECT_SECRET_SERVICE=1
exec dbus-run-session -- bash -c \
  'printf %s tamsu-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
  keyring "$@"
