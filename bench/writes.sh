#!/usr/bin/env bash
# Round trips of commands that write, on a slow network: a local lmr-devserver holds every answer
# N ms (default 40), and for a first sign-in (three POSTs), `create vault` and `create item` (one
# write each) and `create document` (two) this prints the requests sent, the connections they
# came over and the round trips waited in sequence, (wall time - CPU time) / N, the median of a
# few runs, over HTTPS with HTTP/2 and over plain HTTP/1.1. A write goes on the wire once: it
# shows here what the way writes travel costs (a connection of its own for each, say).
# Usage: bench/writes.sh [build-dir] [latency-ms]   (defaults: build, 40)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
latency_ms=${2:-40}

cmake --build "$build" -j2 --target lmr lmr-devserver >/dev/null

. bench/service.sh
seed_account 100 20 2
start_service --https --latency-ms "$latency_ms"
head -c 65536 /dev/urandom >"$work/document.bin"

run_once() {
  curl -s "${admin[@]}" -X DELETE -H 'Content-Length: 0' "$address/__admin/log" >/dev/null
  local times requests connections
  # Every command gets a pipe: the sign-in its password, the others nothing.
  times=$(BENCH_STDIN=${BENCH_STDIN-} python3 bench/timed.py "$@")
  requests=$(curl -s "${admin[@]}" "$address/__admin/log" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  connections=$(curl -s "${admin[@]}" "$address/__admin/traffic" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["connections"])')
  echo "$requests $connections $times"
}

printf '%-26s%10s%13s%13s%10s\n' command requests connections round-trips wall-ms
for way in https plain; do
  home="$work/$way"
  mkdir -p "$home/home" "$home/config"
  as_way() { HOME="$home/home" XDG_CONFIG_HOME="$home/config" "$@"; }
  if [ "$way" = https ]; then
    echo "HTTPS with HTTP/2 ($address)"
    where=$address
  else
    echo "plain HTTP/1.1 ($plain_address)"
    where=$plain_address
  fi
  token=$(printf '%s\n' "$password" | as_way "$lmr" signin "$where" "$email" "$secret_key" \
    --shorthand=bench --output=raw)
  vault=$(as_way "$lmr" list vaults "--session=$token" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["uuid"])')
  for cmd in signin "create vault" "create item" "create document"; do
    for n in 1 2 3 4 5; do
      case $cmd in
        signin)
          rm -rf "$home/config/.lmr"
          BENCH_STDIN="$password"$'\n' as_way run_once "$lmr" signin "$where" "$email" \
            "$secret_key" --shorthand=again --output=raw ;;
        "create vault") as_way run_once "$lmr" create vault "Bench $way $n" "--session=$token" ;;
        "create item")
          as_way run_once "$lmr" create item login '{"notesPlain":"","sections":[],"fields":[]}' \
            "--title=Bench $way $n" "--vault=$vault" "--session=$token" ;;
        "create document")
          as_way run_once "$lmr" create document "$work/document.bin" "--vault=$vault" \
            "--session=$token" ;;
      esac
    done >"$work/runs"
    python3 - "$work/runs" "$latency_ms" "  $cmd" <<'PY'
import statistics, sys
runs = [line.split() for line in open(sys.argv[1])]
n = float(sys.argv[2]) / 1000
trips = statistics.median((float(r[2]) - float(r[3])) / n for r in runs)
print(f"{sys.argv[3]:<26}{runs[0][0]:>10}{max(int(r[1]) for r in runs):>13}{trips:>13.1f}"
      f"{statistics.median(float(r[2]) for r in runs) * 1000:>10.0f}")
PY
  done
done
