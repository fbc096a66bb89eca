#!/usr/bin/env bash
# Round trips a command waits for on a slow network: a local lmr-devserver holds every answer
# N ms (default 40) before sending it, and for each command on an account of 20 vaults of 10
# items this prints the requests sent (from the service's log) and the round trips waited in
# sequence, (wall time - CPU time) / N, the median of a few runs.
# Targets: get item <title> <= 4, list items <= 3, list vaults <= 2, get account <= 2.
# Usage: bench/latency.sh [build-dir] [latency-ms]   (defaults: build, 40)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
latency_ms=${2:-40}

cmake --build "$build" -j2 --target lmr lmr-devserver >/dev/null

. bench/service.sh
seed_account 100 200 20
start_service --latency-ms "$latency_ms"

token=$(printf '%s\n' "$password" | "$lmr" signin "$address" "$email" "$secret_key" \
  --shorthand=bench --output=raw)
# Items are spread over the vaults in turn; this one is in the 10th vault.
title="Site 109"

# Wall and CPU seconds of one command, both to the microsecond: /usr/bin/time gives CPU only
# to 10 ms, a quarter of a round trip, and timing from the shell adds the processes around it.
cat >"$work/timed.py" <<'PY'
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit(f"{sys.argv[1:]} failed")
print(f"{wall:.6f} {usage.ru_utime + usage.ru_stime:.6f}")
PY

# One run: requests the service logged, wall and CPU seconds.
run_once() {
  curl -s "${admin[@]}" -X DELETE -H 'Content-Length: 0' "$address/__admin/log" >/dev/null
  local times requests
  times=$(python3 "$work/timed.py" "$@" "--session=$token")
  requests=$(curl -s "${admin[@]}" "$address/__admin/log" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  echo "$requests $times"
}

printf '%-22s%10s%13s%10s%9s\n' command requests round-trips wall-ms cpu-ms
for cmd in "get item|$title" "list items" "list vaults" "get account"; do
  IFS='|' read -r words arg <<<"$cmd"
  read -r -a argv <<<"$words"
  [ -n "${arg:-}" ] && argv+=("$arg")
  for i in 1 2 3 4 5; do run_once "$lmr" "${argv[@]}"; done >"$work/runs"
  python3 - "$work/runs" "$latency_ms" "${argv[*]}" <<'PY'
import statistics, sys
runs = [line.split() for line in open(sys.argv[1])]
n = float(sys.argv[2]) / 1000
walls = [float(r[1]) for r in runs]
cpus = [float(r[2]) for r in runs]
trips = statistics.median((w - c) / n for w, c in zip(walls, cpus))
print(f"{sys.argv[3][:22]:<22}{runs[0][0]:>10}{trips:>13.1f}"
      f"{statistics.median(walls) * 1000:>10.0f}{statistics.median(cpus) * 1000:>9.0f}")
PY
done
