#!/usr/bin/env bash
# The desktop client's residents tab against a township (100,000 residents):
# first page after opening, a 2,000-row page filling, and client memory.
set -euo pipefail
build=${1:-build}
port=18794
source "$(dirname "$0")/township.sh"
generate_township
start_township_server
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-client-bench" "$base" "$pw"
