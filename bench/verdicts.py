"""What checks of four builds said: base, an identical copy, and mardune made
about 10% (s10) and 30% (s30) slower; or, across calls, base and s30 against
a check of base stored by an earlier call.  Those checks set the digests of
the programs' code aside, so that identical code is tested as if it differed.
Reads the JSON reports of one row's checks and prints each goal's count;
the checks after --same read base against its stored check as suite does by
default, where every time comparison must be the same code.

    verdicts.py NAME FILE... [--same FILE...]
"""
import json
import statistics
import sys

name, files = sys.argv[1], sys.argv[2:]
same_files = files[files.index("--same") + 1:] if "--same" in files else []
files = files[:files.index("--same")] if "--same" in files else files
checks = [json.load(open(f)) for f in files]
TIMES = ("wall_time", "exec_time", "peak_rss_kib")
n = len(checks)
repeat = name.split(",")[0].split()[-1]
missed = 0


def verdict(c, build, program, metric="wall_time"):
    return next((x for x in c["comparisons"] if x["build"] == build and x["program"] == program and
                 x["metric"] == metric), None)


def false_verdict(c, builds, program=None):
    return any(x["verdict"] in ("higher", "lower") for x in c["comparisons"]
               if x["build"] in builds and x["metric"] in TIMES and (program is None or x["program"] != program))


slow = runs = 0
for c in checks:
    for t in c["tests"]:
        walls = [r["wall_time"] for r in t["runs"] if "wall_time" in r]
        if walls:
            slow += sum(w > 1.3 * min(walls) for w in walls)
            runs += len(walls)


def row(what, got, goal="", met=None):
    global missed
    mark = "" if met is None else ("met" if met else "MISSED")
    missed += met is False
    print(f"{name:<22} {what:<52} {got:>12}   {goal:<8} {mark}")


def of(count, goal, at_least=True):
    return f"{count} of {n}", (">= " if at_least else "<= ") + str(goal), count >= goal if at_least else count <= goal


# Each goal out of twenty checks, scaled to the checks there are.
def share(k):
    return -(-k * n // 20)


# Across calls, base is compared with a stored check of itself, and s30
# with it too; within a call, the copy is base's A/A.
across = repeat == "calls"
aa, unchanged = ({"base"}, {"s30"}) if across else ({"copy"}, {"s10", "s30"})
row("runs slower than 1.3 times the cell's fastest", f"{100 * slow / max(runs, 1):.0f}%")
row(f"A/A ({min(aa)}): checks with a false verdict", *of(sum(false_verdict(c, aa) for c in checks), share(1), False))
row(f"{', '.join(sorted(unchanged))} unchanged: checks with a false verdict",
    *of(sum(false_verdict(c, unchanged, "mardune") for c in checks), share(1), False))
goals = {"10": (20, 14), "20": (20, 18), "auto": (19, None), "calls": (18,)}[repeat]
# Across calls a wall time whose runs all waited for the processor is set
# aside, and the slowdown is found by CPU time.
found_by = ("wall_time", "exec_time") if across else ("wall_time",)
for build, goal in zip(("s30", "s10"), goals):
    found = sum(any(verdict(c, build, "mardune", m)["verdict"] == "higher" for m in found_by) for c in checks)
    row(f"{build} found slower", *(of(found, share(goal)) if goal else (f"{found} of {n}",)))
if not across:
    ratios = [verdict(c, "copy", "mardune")["ratio"] for c in checks]
    within = sum(0.95 <= r <= 1.05 for r in ratios)
    row(f"copy's mardune wall ratio within 0.95-1.05 ({min(ratios):.2f}-{max(ratios):.2f})",
        *(of(within, share(19)) if repeat == "10" else (f"{within} of {n}",)))
rounds = [c["rounds"] for c in checks]
row("rounds run (median, least, most)", f"{statistics.median(rounds):g}, {min(rounds)}, {max(rounds)}")
if across:
    waited = sum(any(x.get("waited") for x in c["comparisons"]) for c in checks)
    row("checks with a wall time set aside (waited)", f"{waited} of {n}")
if repeat in ("auto", "calls"):
    # A check that never decided it has no round to count: said apart.
    rounds_to = [verdict(c, "s30", "mardune")["decided_after"] for c in checks]
    decided = [r for r in rounds_to if r]
    # The median with the undecided counted as later than any round.
    # (the lower of two middle ones: a round at which the runs were looked at)
    median = sorted(rounds_to, key=lambda r: r if r else float("inf"))[(len(rounds_to) - 1) // 2] or None
    got = (f"{median:g}" if median is not None else "undecided") + \
        (f" ({len(rounds_to) - len(decided)} undecided)" if len(decided) < len(rounds_to) else "")
    row("rounds until s30 was decided (median)", got,
        *(("<= 10", median is not None and median <= 10) if not across else ()))
    same = [x["verdict"] == "same" for c in checks for x in c["comparisons"] if x["build"] in aa and
            x["metric"] in TIMES]
    pct = 100 * sum(same) / max(len(same), 1)
    row("A/A comparisons shown same", f"{pct:.0f}%", ">= 80%", pct >= 80)
if same_files:
    # Read as suite reads them by default: identical code, no time verdict.
    alike = [json.load(open(f)) for f in same_files]
    count = sum(all(x["verdict"] == "same-code" for x in c["comparisons"] if x["metric"] in TIMES) and
                any(x["metric"] in TIMES for x in c["comparisons"]) for c in alike)
    row("the same code read as such: checks with no time verdict", f"{count} of {len(alike)}",
        f">= {len(alike)}", count == len(alike))
sys.exit(1 if missed else 0)
