#!/usr/bin/env bash
# Whole-process cost of `lmr list items` and `lmr get item <title>` on an account of ITEMS
# (default 10,000) items in 20 vaults served by a local lmr-devserver: wall time, CPU time
# (user + sys), peak resident memory, and the bytes lmr received from the service (the sum of the
# answer bodies the service logged for that run). Targets: list items >= 100,000 items per
# CPU-second at any size; peak memory <= the bytes received on a big account (100,000 items),
# <= 3x on a small one, where the program and its libraries alone weigh more than the answers.
# The bytes are those of the answer bodies as the client decodes them; on the wire the service
# may compress them.
# Usage: bench/items.sh [ITEMS] [build-dir]   (defaults: 10000, build)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
if ! [[ $count =~ ^[0-9]+$ ]] || ((count < 100)); then
  echo "usage: bench/items.sh [ITEMS] [build-dir]: ITEMS is a number, 100 or more" >&2
  exit 2
fi
build=$(cd "${2:-build}" && pwd)

cmake --build "$build" -j2 --target lmr lmr-devserver >/dev/null

. bench/service.sh
# Few iterations: sign-in is not what is measured here.
seed_account 100 "$count" 20
start_service

token=$(printf '%s\n' "$password" | "$lmr" signin "$address" "$email" "$secret_key" \
  --shorthand=bench --output=raw)
# Items are spread over the vaults in turn, every 4th a login titled "Site <n>"; this one is
# in the middle of the 9th vault ("Site 5009" of 10,000).
title="Site $(((count / 2 + 8) / 4 * 4 + 1))"

list=("$lmr" list items "--session=$token")
get=("$lmr" get item "$title" "--session=$token")

# Bytes received and peak memory, one run each, with the service's log emptied before.
measure() {
  local name=$1
  shift
  curl -s "${admin[@]}" -X DELETE -H 'Content-Length: 0' "$address/__admin/log" >/dev/null
  /usr/bin/time -f '%M %U %S' -o "$work/$name.time" "$@" >"$work/$name.out"
  curl -s "${admin[@]}" "$address/__admin/log" >"$work/$name.log"
}
measure list "${list[@]}"
measure get "${get[@]}"
# The program and its libraries with next to no data: the floor under both peaks.
measure account "$lmr" get account "--session=$token"

hyperfine -N --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n "lmr list items" "${list[*]}" -n "lmr get item" "$lmr get item '$title' --session=$token" \
  >/dev/null

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
times = {r["command"]: r for r in json.load(open(f"{work}/times.json"))["results"]}
items = len(json.load(open(f"{work}/list.out")))
print(f"{'command':<18}{'wall ms':>9}{'cpu ms':>9}{'peak KiB':>10}{'recv KiB':>10}"
      f"{'peak/recv':>10}{'requests':>9}")
for name, cmd in (("list", "lmr list items"), ("get", "lmr get item")):
    r = times[cmd]
    cpu = r["user"] + r["system"]
    peak_kib = int(open(f"{work}/{name}.time").read().split()[0])
    log = json.load(open(f"{work}/{name}.log"))
    received = sum(e.get("bytes", 0) for e in log)
    print(f"{cmd:<18}{r['median'] * 1000:>9.1f}{cpu * 1000:>9.1f}{peak_kib:>10}"
          f"{received / 1024:>10.0f}{peak_kib * 1024 / received:>10.2f}{len(log):>9}")
    if name == "list":
        rate = items / cpu
        print(f"  {items} items listed: {rate:,.0f} items per CPU-second (target 100,000 or more)")
floor_kib = int(open(f"{work}/account.time").read().split()[0])
print("peak/recv target: 1 or below on 100,000 items, 3 or below on 10,000 (peak resident memory"
      " includes the program and its libraries)")
print(f"  the program and its libraries alone (lmr get account): {floor_kib} KiB")
with open("/proc/loadavg") as f:
    print("load average during the run:", " ".join(f.read().split()[:3]))
PY
