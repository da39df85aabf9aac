"""Reading a stored check as suite --baseline does, against Python's
json.load of the same file: a check of five builds and nine programs grown
to RUNS runs a cell, each read in turn TIMES times by bench/read_stored and
by Python; medians of time and of peak memory.  Goals: at most 100 ms, and
at most three times the file's size in memory.

    reading.py CHECK.json RUNS TIMES READ_STORED
"""
import json
import random
import statistics
import subprocess
import sys

small, runs, times, reader = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
check = json.load(open(small))
random.seed(1)
for t in check["tests"]:
    first = t["runs"][0]
    t["runs"] = [dict(first, wall_time=round(first["wall_time"] * random.uniform(1, 1.7), 6),
                      exec_time=round(first["exec_time"] * random.uniform(1, 1.7), 6),
                      peak_rss_kib=first["peak_rss_kib"] + random.randint(0, 100)) for _ in range(runs)]
check["rounds"] = runs
big = small.replace(".json", "-big.json")
# One run a line, as suite writes them.
text = json.dumps(check).replace('}, {"code"', '},\n    {"code"')
open(big, "w").write(text)
size = len(text.encode())

python = ("import json, resource, time\n"
          "t = time.perf_counter(); json.load(open(%r)); took = (time.perf_counter() - t) * 1000\n"
          "print(took, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)" % big)


def measured(*command):
    """Its "ms KiB".  Started by a small shell that forks it: a process
    counts into its peak memory what the process that forked it held, and
    this one holds the whole check."""
    out = subprocess.run(["sh", "-c", '"$@"; true', "sh", *command], capture_output=True, text=True, check=True)
    return [float(x) for x in out.stdout.split()]


ours, theirs = [], []
for _ in range(times):
    ours.append(measured(reader, big))
    theirs.append(measured(sys.executable, "-c", python))
ms, kib = statistics.median(o[0] for o in ours), statistics.median(o[1] for o in ours)
pms, pkib = statistics.median(o[0] for o in theirs), statistics.median(o[1] for o in theirs)
times_size = kib * 1024 / size
met = ms <= 100 and times_size <= 3
print(f"{'reading a stored check':<30} {'python json.load':<22} {pms:9.1f} ms   {'suite --baseline':<22} {ms:9.1f} ms   "
      f"{ms / pms:6.3f}   {min(o[0] for o in ours) / min(o[0] for o in theirs):6.3f}   <= 100 ms  "
      f"{'met' if met else 'MISSED'} ({times} runs each; {size / 2**20:.1f} MiB file, {runs} runs a cell)")
print(f"{'  peak memory':<30} {'python json.load':<22} {pkib / 1024:9.1f} MiB  {'suite --baseline':<22} "
      f"{kib / 1024:9.1f} MiB  {kib / pkib:6.3f}   {'':6}   <= 3x the file ({times_size:.1f}x)")
sys.exit(0 if met else 1)
