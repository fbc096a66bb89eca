#!/usr/bin/env bash
# Start-up cost of lmr: median wall time and peak memory of `lmr --version` and `lmr --help`
# beside a do-nothing program linked with the same libraries (bench/floor.cc).
# Usage: bench/startup.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)

cmake --build "$build" -j2 --target lmr >/dev/null

# The floor loads exactly the shared libraries lmr loads: lmr's link line trims unused ones
# (--as-needed), so the floor names lmr's NEEDED entries and keeps them all.
flags=$(awk '/^build lmr:/ {f = 1} f && / FLAGS =/ {sub(/.*FLAGS = /, ""); print; exit}' \
  "$build/build.ninja")
needed=$(readelf -d "$build/lmr" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p' | tr '\n' ' ')
# shellcheck disable=SC2086
c++ -std=c++23 $flags "$root/bench/floor.cc" -o "$build/lmr_startup_floor" \
  -Wl,--no-as-needed $needed -Wl,--as-needed
diff <(readelf -d "$build/lmr" | grep NEEDED | sort) \
  <(readelf -d "$build/lmr_startup_floor" | grep NEEDED | sort) >/dev/null ||
  { echo "floor does not load the same libraries as lmr" >&2; exit 1; }

lmr="$build/lmr"
floor="$build/lmr_startup_floor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hyperfine -N --warmup 30 --runs 300 --export-json "$work/times.json" \
  -n floor "$floor" -n "lmr --version" "$lmr --version" -n "lmr --help" "$lmr --help" >/dev/null

# Peak resident memory (KiB): the median over several runs of each.
peak() {
  for _ in $(seq 1 15); do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done |
    sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}
mem_floor=$(peak "$floor")
mem_version=$(peak "$lmr" --version)
mem_help=$(peak "$lmr" --help)

python3 - "$work/times.json" "$mem_floor" "$mem_version" "$mem_help" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mem = dict(zip(["floor", "lmr --version", "lmr --help"], sys.argv[2:5]))
base = runs["floor"]["median"]
print(f"{'command':<16}{'median ms':>10}{'x floor':>9}{'peak KiB':>10}")
for name in ["floor", "lmr --version", "lmr --help"]:
    m = runs[name]["median"]
    print(f"{name:<16}{m * 1000:>10.3f}{m / base:>9.2f}{mem[name]:>10}")
ratio = runs["lmr --version"]["median"] / base
print(f"lmr --version / floor: {ratio:.2f} (target 1.20 or less)")
PY
