#!/usr/bin/env bash
# Whole-process cost of `lmr signin` (100,000 PBKDF2 iterations, 4096-bit SRP group) against a
# local lmr-devserver, beside its floor measured in the same run: the two PBKDF2 derivations of
# that size (SRP x and the master unlock key) plus the client's SRP exponentiations. Also the
# cost of `lmr get account` on a live session.
# Usage: bench/signin.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

cmake --build "$build" -j2 --target lmr lmr-devserver crypto_bench >/dev/null

. bench/service.sh
seed_account 100000
start_service

# The first sign-in registers this device; the measured ones are repeat sign-ins.
printf '%s\n' "$password" | "$lmr" signin "$address" "$email" "$secret_key" --shorthand=bench \
  --output=raw >/dev/null
token=$(printf '%s\n' "$password" | "$lmr" signin bench --output=raw)
export PW="$password" LMR="$lmr"

hyperfine --warmup 2 --runs 20 --export-json "$work/signin.json" \
  -n "lmr signin" 'printf "%s\n" "$PW" | "$LMR" signin bench --output=raw' >/dev/null
hyperfine -N --warmup 5 --runs 100 --export-json "$work/account.json" \
  -n "lmr get account" "$lmr get account --session=$token" >/dev/null
hyperfine -N --warmup 5 --runs 100 --export-json "$work/version.json" \
  -n "lmr --version" "$lmr --version" >/dev/null

"$build/crypto_bench" --benchmark_filter='BM_BarePBKDF2_100k|BM_LmrPBKDF2_100k|BM_SRPClientExchange4096' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/floor.json" 2>/dev/null

python3 - "$work/signin.json" "$work/account.json" "$work/floor.json" "$work/version.json" <<'PY'
import json, sys
signin = json.load(open(sys.argv[1]))["results"][0]
account = json.load(open(sys.argv[2]))["results"][0]
version = json.load(open(sys.argv[4]))["results"][0]
wall, cpu = {}, {}
for b in json.load(open(sys.argv[3]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        wall[b["run_name"]] = b["real_time"] * scale
        cpu[b["run_name"]] = b["cpu_time"] * scale
def floor_of(t, pbkdf2="BM_BarePBKDF2_100k"):
    return 2 * t[pbkdf2] + t["BM_SRPClientExchange4096"]
floor, floor_cpu = floor_of(wall), floor_of(cpu)
own, own_cpu = floor_of(wall, "BM_LmrPBKDF2_100k"), floor_of(cpu, "BM_LmrPBKDF2_100k")
# hyperfine gives mean CPU times of the measured process (the service's share is not in them).
signin_cpu = signin["user"] + signin["system"]
account_cpu = account["user"] + account["system"]
print(f"{'measure':<34}{'wall ms':>9}{'cpu ms':>9}")
print(f"{'PBKDF2-HMAC-SHA256, 100000 iter.':<34}{wall['BM_BarePBKDF2_100k'] * 1000:>9.2f}"
      f"{cpu['BM_BarePBKDF2_100k'] * 1000:>9.2f}")
print(f"{'  the same, lmr PBKDF2SHA256':<34}{wall['BM_LmrPBKDF2_100k'] * 1000:>9.2f}"
      f"{cpu['BM_LmrPBKDF2_100k'] * 1000:>9.2f}")
print(f"{'SRP client exchange, 4096 bits':<34}{wall['BM_SRPClientExchange4096'] * 1000:>9.2f}"
      f"{cpu['BM_SRPClientExchange4096'] * 1000:>9.2f}")
print(f"{'floor (2 PBKDF2 + SRP)':<34}{floor * 1000:>9.2f}{floor_cpu * 1000:>9.2f}")
print(f"{'  the same, lmr PBKDF2SHA256':<34}{own * 1000:>9.2f}{own_cpu * 1000:>9.2f}")
print(f"{'lmr --version (process start)':<34}{version['median'] * 1000:>9.2f}"
      f"{(version['user'] + version['system']) * 1000:>9.2f}")
print(f"{'lmr signin':<34}{signin['median'] * 1000:>9.2f}{signin_cpu * 1000:>9.2f}")
print(f"{'lmr get account':<34}{account['median'] * 1000:>9.2f}{account_cpu * 1000:>9.2f}")
print(f"lmr signin / floor: wall {signin['median'] / floor:.2f}, cpu {signin_cpu / floor_cpu:.2f}"
      " (target 1.20 or less; wall figures need an otherwise idle machine)")
print(f"lmr signin / floor with lmr's PBKDF2: wall {signin['median'] / own:.2f},"
      f" cpu {signin_cpu / own_cpu:.2f}")
with open("/proc/loadavg") as f:
    print("load average during the run:", " ".join(f.read().split()[:3]))
PY
