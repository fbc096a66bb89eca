#!/usr/bin/env bash
# Round trips a command waits for on a slow network: a local lmr-devserver holds every answer
# N ms (default 40) before sending it, and for each command on an account of 20 vaults of 10
# items this prints the requests sent (from the service's log), the connections they came over
# and the most in flight at once (from the service's traffic count), and the round trips waited
# in sequence, (wall time - CPU time) / N, the median of a few runs. Each command runs over
# HTTPS with HTTP/2 (the service's front) and, for reference, over the same service's plain
# HTTP/1.1 listener.
# Targets over HTTP/2: get item <title> <= 4, list items <= 3, list vaults <= 2,
# get account <= 2, each over 1 connection.
# Usage: bench/latency.sh [build-dir] [latency-ms]   (defaults: build, 40)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
latency_ms=${2:-40}

cmake --build "$build" -j2 --target lmr lmr-devserver >/dev/null

. bench/service.sh
seed_account 100 200 20
start_service --https --latency-ms "$latency_ms"

# Each way of reaching the service signs in from a home of its own.
plain_home="$work/plain"
mkdir -p "$plain_home/home" "$plain_home/config"
as_plain() { HOME="$plain_home/home" XDG_CONFIG_HOME="$plain_home/config" "$@"; }
https_token=$(printf '%s\n' "$password" | "$lmr" signin "$address" "$email" "$secret_key" \
  --shorthand=bench --output=raw)
plain_token=$(printf '%s\n' "$password" | as_plain "$lmr" signin "$plain_address" "$email" \
  "$secret_key" --shorthand=bench --output=raw)
# Items are spread over the vaults in turn; this one is in the 10th vault.
title="Site 109"

# One run: requests the service logged, connections and most requests in flight, wall and CPU
# seconds.
run_once() {
  curl -s "${admin[@]}" -X DELETE -H 'Content-Length: 0' "$address/__admin/log" >/dev/null
  local times requests traffic
  times=$(python3 bench/timed.py "$@")
  requests=$(curl -s "${admin[@]}" "$address/__admin/log" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  traffic=$(curl -s "${admin[@]}" "$address/__admin/traffic" |
    python3 -c 'import json,sys; t=json.load(sys.stdin); print(t["connections"], t["peakInFlight"])')
  echo "$requests $traffic $times"
}

printf '%-26s%10s%13s%11s%13s%10s%9s\n' command requests connections in-flight round-trips \
  wall-ms cpu-ms
for way in https plain; do
  if [ "$way" = https ]; then
    echo "HTTPS with HTTP/2 ($address)"
    runner=() token=$https_token
  else
    echo "plain HTTP/1.1, for reference ($plain_address)"
    runner=(as_plain) token=$plain_token
  fi
  for cmd in "get item|$title" "list items" "list vaults" "get account"; do
    IFS='|' read -r words arg <<<"$cmd"
    read -r -a argv <<<"$words"
    [ -n "${arg:-}" ] && argv+=("$arg")
    for _ in 1 2 3 4 5; do
      "${runner[@]}" run_once "$lmr" "${argv[@]}" "--session=$token"
    done >"$work/runs"
    python3 - "$work/runs" "$latency_ms" "  ${argv[*]}" <<'PY'
import statistics, sys
runs = [line.split() for line in open(sys.argv[1])]
n = float(sys.argv[2]) / 1000
requests = runs[0][0]
connections = max(int(r[1]) for r in runs)
in_flight = max(int(r[2]) for r in runs)
walls = [float(r[3]) for r in runs]
cpus = [float(r[4]) for r in runs]
trips = statistics.median((w - c) / n for w, c in zip(walls, cpus))
print(f"{sys.argv[3][:26]:<26}{requests:>10}{connections:>13}{in_flight:>11}{trips:>13.1f}"
      f"{statistics.median(walls) * 1000:>10.0f}{statistics.median(cpus) * 1000:>9.0f}")
PY
  done
done
