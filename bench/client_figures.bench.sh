#!/usr/bin/env bash
# The desktop client's workbench and dashboard against a township (100,000
# residents): how soon each shows its figures after it is opened.
set -euo pipefail
build=${1:-build}
port=18795
source "$(dirname "$0")/township.sh"
generate_township
start_township_server
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-client-figures-bench" "$base" "$pw"
