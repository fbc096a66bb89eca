#!/usr/bin/env bash
# Runs the fuzz targets one after another, each from its committed seeds plus what earlier runs
# found (kept in the work folder, not in the seeds).
#
#   tests/fuzz/run.sh [--time=SECONDS | --runs=N] [--build=DIR] [--work=DIR] [TARGET...]
#
# --time is the time per target (default 60), --runs the executions per target instead.
# TARGET is a name such as base64 or base64_fuzz; without any, every target runs. The build
# folder is configured with the "fuzz" preset and built when it has no targets yet. Crashes,
# leaks, time-outs and broken invariants are saved under WORK/artifacts/<target>/; the script
# exits non-zero when any target found one.
set -euo pipefail
cd "$(dirname "$0")/../.."

limit=(-max_total_time=60)
build=build-fuzz
work=""
targets=()
for arg in "$@"; do
  case "$arg" in
    --time=*) limit=(-max_total_time="${arg#--time=}") ;;
    --runs=*) limit=(-runs="${arg#--runs=}") ;;
    --build=*) build="${arg#--build=}" ;;
    --work=*) work="${arg#--work=}" ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) targets+=("${arg%_fuzz}") ;;
  esac
done
work="${work:-$build/fuzz-work}"

if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cc; do
    name="$(basename "$f" .cc)"
    targets+=("${name%_fuzz}")
  done
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset fuzz -B "$build"
fi
cmake --build "$build" -j2 --target $(printf '%s_fuzz ' "${targets[@]}")

# Targets that read files write their scratch copies to memory when it is at hand, which makes
# them several times faster.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Reports name functions and lines when a symbolizer is at hand.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
fi

failed=0
summary=""
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/${t}_fuzz"
  seeds="tests/fuzz/corpus/$t"
  corpus="$work/corpus/$t"
  artifacts="$work/artifacts/$t"
  log="$work/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "== $t: ${limit[*]}"
  status=0
  "$bin" "${limit[@]}" -max_len=2048 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  secs="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "!! $t failed (status $status); the end of $log:"
    tail -n 40 "$log"
    summary+="$t: FAILED after ${runs:-?} runs, see $artifacts"$'\n'
  else
    summary+="$t: ${runs:-?} runs${secs:+ in ${secs} s}, corpus $(ls "$corpus" | wc -l) inputs"$'\n'
  fi
done
printf '%s' "$summary"
passed=$(printf '%s' "$summary" | grep -vc FAILED || true)
echo "fuzz: $passed passed, $((${#targets[@]} - passed)) failed"
exit "$failed"
