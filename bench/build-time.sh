#!/usr/bin/env bash
# What a clean build costs: the wall time of the README's build step on a fresh clone of HEAD
# with the compiler cache off, the three slowest files, and the preprocessed lines summed over
# every compiled file (a figure that does not depend on the machine or how busy it is).
# Usage: bench/build-time.sh [JOBS] [CMAKE_OPTIONS...]   (default: 2 jobs, as the README builds;
# e.g. bench/build-time.sh 2 -DCMAKE_UNITY_BUILD_BATCH_SIZE=4 to weigh another batch size)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
shift $(($# > 0 ? 1 : 0))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --no-hardlinks . "$work/lmr"
cd "$work/lmr"
export CCACHE_DISABLE=1

start=$(date +%s.%N)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$jobs" >/dev/null
end=$(date +%s.%N)

python3 - "$start" "$end" "$jobs" <<'EOF'
import json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

start, end, jobs = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
print(f"clean build (configure and build, -j{jobs}, compiler cache off): {end - start:.0f} s")

# .ninja_log: start and end (ms) of each output; the newest entry of an output counts.
steps = {}
with open("build/.ninja_log") as log:
    for line in log:
        if line.startswith("#"):
            continue
        s, e, _, out, _ = line.rstrip("\n").split("\t")
        steps[out] = (int(e) - int(s)) / 1000
objects = sorted(((t, o) for o, t in steps.items() if o.endswith(".o")), reverse=True)
print(f"compiled files: {len(objects)}, compile time summed: {sum(t for t, _ in objects):.0f} s")
print(f"files over 10 s: {sum(1 for t, _ in objects if t > 10)}")
print("slowest files:")
for t, o in objects[:3]:
    # CMakeFiles/<target>.dir/<source>.o; a unity batch is named with its target.
    m = re.match(r"^(?:.*/)?CMakeFiles/([^/]+)\.dir/(.*)\.o$", o)
    name = (f"{m.group(1)}: {m.group(2)}" if m.group(2).startswith("Unity/") else m.group(2)) if m else o
    print(f"  {t:6.1f} s  {name}")

# Preprocessed lines: each compile command with -E in place of -c and no output file.
# (compile_commands.json holds the compiler's own command line, without the cache launcher.)
def lines(entry):
    args = shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c":
            out.append(a)
    text = subprocess.run(out + ["-E"], cwd=entry["directory"], capture_output=True, check=True).stdout
    return text.count(b"\n")

commands = json.load(open("build/compile_commands.json"))
with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
    counts = list(pool.map(lines, commands))
print(f"preprocessed lines over {len(commands)} compiled files: {sum(counts):,} "
      f"({sum(counts) // len(commands):,} per file)")
EOF
