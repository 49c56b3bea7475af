#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a scratch
# root as dpkg would install it, and starts the service from there with
# nothing but what the package holds: the schema must come from the package,
# and the data must go to the user's data folder, not the working directory.
#
# usage: install_and_start.sh <build dir> <scratch dir>
set -euo pipefail

build=$(readlink -f "${1:?build dir}")
scratch=${2:?scratch dir}
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(readlink -f "$scratch")

fail() {
  echo "package: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/tamsu_*.deb)
root="$scratch/root"
dpkg -x "$deb" "$root"

for f in usr/bin/tamsu usr/bin/tamsu-server usr/share/tamsu/sql/mysql_dump_schema.sql \
  usr/share/applications/tamsu.desktop usr/share/icons/hicolor/scalable/apps/tamsu.svg \
  usr/share/icons/hicolor/256x256/apps/tamsu.png; do
  [ -e "$root/$f" ] || fail "missing /$f"
done
grep -qx 'Exec=tamsu' "$root/usr/share/applications/tamsu.desktop" || fail "the menu entry does not start tamsu"
grep -qx 'Icon=tamsu' "$root/usr/share/applications/tamsu.desktop" || fail "the menu entry has no icon"
dpkg-deb -f "$deb" Depends | grep -q libsqlite3 || fail "the package does not depend on its libraries"
# Nothing outside /usr: the data belongs to each user.
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -qv '^\./$'; then
  fail "files outside /usr"
fi

home="$scratch/home"
cwd="$scratch/started-here"
mkdir -p "$home" "$cwd"
out="$scratch/server.out"
(cd "$cwd" && exec env -i PATH=/usr/bin:/bin HOME="$home" TAMSU_DB_MODE=sqlite \
  "$root/usr/bin/tamsu-server" --host 127.0.0.1 --port 0) >"$out" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$out" | head -1 | cut -d: -f2 || true)
  [ -n "$port" ] && break
  kill -0 $pid 2>/dev/null || { cat "$out"; fail "tamsu-server ended at start"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$out"; fail "tamsu-server did not say its port"; }

answer=$(curl -sS --max-time 10 "http://127.0.0.1:$port/api/health")
echo "health: $answer"
grep -q '"ok":true' <<<"$answer" || fail "health did not answer ok"

data="$home/.local/share/塔穗系统/data"
[ -f "$data/tamsu.db" ] || fail "no database in the user's data folder"
[ -d "$data/uploads" ] && [ -d "$data/backups" ] || fail "uploads and backups are not in the data folder"
[ -z "$(ls -A "$cwd")" ] || fail "files left in the working directory: $(ls -A "$cwd")"

kill -TERM $pid
wait $pid || fail "tamsu-server did not stop cleanly"
trap - EXIT
echo "package: $(basename "$deb") installs and serves"
