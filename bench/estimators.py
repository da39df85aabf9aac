"""Which estimate of a cell's runs noise moves least: re-reads the runs of
checks of base, an identical copy, s10 and s30 (as bench/suite.sh writes
them) and prints, for wall time and CPU time, how far each candidate puts
the copy from base within a call, and base from base across two calls,
at ROUNDS runs a side (each call's runs cut into blocks of ROUNDS).

    estimators.py ROUNDS FILE...
"""
import json
import math
import sys

rounds, files = int(sys.argv[1]), sys.argv[2:]


def quantile(v, q):
    """NumPy's default: interpolated between the two nearest."""
    v = sorted(v)
    at = q * (len(v) - 1)
    lo = math.floor(at)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (at - lo)


def lowest(share):
    return lambda v: sum(sorted(v)[:max(1, round(len(v) * share))]) / max(1, round(len(v) * share))


candidates = {
    "minimum": min,
    "5th percentile": lambda v: quantile(v, 0.05),
    "10th percentile": lambda v: quantile(v, 0.10),
    "25th percentile": lambda v: quantile(v, 0.25),
    "mean of the fastest quarter": lowest(0.25),
    "mean of the faster half": lowest(0.5),
    "median": lambda v: quantile(v, 0.5),
    "mean": lambda v: sum(v) / len(v),
}

checks = []
for f in files:
    cells = {}
    for t in json.load(open(f))["tests"]:
        build, program = t["name"].split(" :: ")
        cells[build, program] = t["runs"]
    checks.append(cells)


def blocks(runs, metric):
    v = [r[metric] for r in runs if metric in r]
    return [v[i:i + rounds] for i in range(0, len(v) - rounds + 1, rounds)]


def ratio(a, b):
    """a over b; none where b is nothing (a short program's CPU time, all of
    it sampled by the clock's tick, is often nothing at a low quantile)."""
    return a / b if b > 0 else None


def spread(ratios):
    """The share within 5% of 1 (a ratio of none is not), and the middle 95%
    of the ratios there are."""
    known = [r for r in ratios if r is not None]
    within = sum(abs(r - 1) <= 0.05 for r in known) / len(ratios)
    middle = f"{quantile(known, 0.025):5.2f}-{quantile(known, 0.975):<5.2f}" if known else f"{'none':<11}"
    return f"{100 * within:5.0f}%  {middle}"


programs = sorted({p for c in checks for (_, p) in c})
print(f"{rounds} runs a side, {len(checks)} calls; for each estimate: the share of ratios within 5% of 1,")
print("and the middle 95% of them, of the identical copy against base within a call, and of base")
print("against base from another call")
for metric, subjects in (("wall_time", ["mardune", "start-up"]), ("exec_time", ["mardune", "start-up"])):
    print(f"\n{metric:<28} {'':10} {'within a call':>19}   {'across calls':>19}")
    for name, f in candidates.items():
        for subject in subjects:
            chosen = [p for p in programs if (p == "mardune") == (subject == "mardune")]
            within, across = [], []
            for i, c in enumerate(checks):
                for p in chosen:
                    base, copy = blocks(c["base", p], metric), blocks(c["copy", p], metric)
                    within += [ratio(f(k), f(b)) for b, k in zip(base, copy)]
                    for j, d in enumerate(checks):
                        if i != j and base and blocks(d["base", p], metric):
                            across.append(ratio(f(blocks(d["base", p], metric)[-1]), f(base[0])))
            if within and across:
                print(f"{name:<28} {subject:<10} {spread(within)}   {spread(across)}".rstrip())
