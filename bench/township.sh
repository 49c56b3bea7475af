# Sourced by the benchmarks that need a township: generates one (30,000
# households and 100,000 residents unless BENCH_HOUSEHOLDS/BENCH_RESIDENTS say
# otherwise) into a temporary folder, starts tamsu-server on it and signs in.
# Sets: dir, db, base, auth. Cleans up on exit.
households=${BENCH_HOUSEHOLDS:-30000}
residents=${BENCH_RESIDENTS:-100000}
pw=bench-admin-pw
dir=$(mktemp -d)
db=$dir/tamsu.db
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; wait 2>/dev/null || true; rm -rf "$dir"' EXIT

generate_township() {
  "$build/bin/tamsu-gen-registry" "$db" --households "$households" --residents "$residents" \
    --admin-password "$pw" >"$dir/gen.out"
}

start_township_server() {
  TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$db TAMSU_INITIAL_ADMIN_PASSWORD=$pw \
    "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >"$dir/server.log" 2>&1 &
  pid=$!
  base="http://127.0.0.1:$port"
  for _ in $(seq 1 100); do curl -sf "$base/api/health" >/dev/null && break; sleep 0.1; done
  local token
  token=$(curl -sf -H 'Content-Type: application/json' -d "{\"username\":\"admin\",\"password\":\"$pw\"}" \
    "$base/api/login" | sed -E 's/.*"token":"([^"]+)".*/\1/')
  auth="Authorization: Bearer $token"
}

# wrk's closing line for the benchmarks that time one route: requests/s, p50,
# p95 and the answers that were not 2xx, into $1 (default $dir/report.lua).
write_wrk_report() {
  cat >"${1:-$dir/report.lua}" <<'LUA'
done = function(summary, latency, requests)
  io.write(string.format("  requests/s %.0f   p50 %.2f ms   p95 %.2f ms   non-2xx %d   errors %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(95) / 1000, summary.errors.status, summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
end
LUA
}
