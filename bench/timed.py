# Wall and CPU seconds of one command, both to the microsecond: /usr/bin/time gives CPU only
# to 10 ms, a quarter of a round trip, and timing from the shell adds the processes around it.
# BENCH_STDIN, when set, is piped to the command; otherwise it reads the caller's input.
# Usage: python3 bench/timed.py COMMAND [ARG...]   prints "WALL CPU"
import os, subprocess, sys, time
text = os.environ.get("BENCH_STDIN")
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdin=None if text is None else subprocess.PIPE,
                         stdout=subprocess.DEVNULL)
if text is not None:
    child.stdin.write(text.encode())
    child.stdin.close()
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit(f"{sys.argv[1:]} failed")
print(f"{wall:.6f} {usage.ru_utime + usage.ru_stime:.6f}")
