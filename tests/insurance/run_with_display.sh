#!/usr/bin/env bash
# Runs a program on a private X display: Xvfb picks a free display number
# itself (-displayfd), rendering is in software, and Qt WebEngine's sandbox
# is turned off only when we run as root (it refuses to start as root
# otherwise). The display goes when the program ends.
# Usage: tests/insurance/run_with_display.sh PROGRAM [ARGS...]
set -euo pipefail
tmp=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
child=
cleanup() {
  if [ -n "$child" ]; then kill "$child" 2>/dev/null || true; fi
  kill $xvfb 2>/dev/null || true
  wait $xvfb 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
for _ in $(seq 1 200); do
  [ -s "$tmp/display" ] && break
  if ! kill -0 $xvfb 2>/dev/null; then cat "$tmp/xvfb.log" >&2; exit 1; fi
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$tmp/display")"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR="$tmp/runtime"
export LIBGL_ALWAYS_SOFTWARE=1
# No session bus on a private display: nothing forks to start one.
export DBUS_SESSION_BUS_ADDRESS=disabled:
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-gpu-compositing ${QTWEBENGINE_CHROMIUM_FLAGS:-}"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$@" <&0 &
child=$!
rc=0
wait "$child" || rc=$?
child=
exit $rc
