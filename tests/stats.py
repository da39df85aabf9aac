"""suite's p-values and intervals on samples of every size, against SciPy's.

    stats.py SUITE BIN

Writes a stored check of two builds whose runs are drawn here, nine programs
of 5 to 2000 runs a side (with ties, a noisy phase, a tick-sampled CPU
time), reads it back with suite --baseline, and recomputes each of the 27
comparisons of the second build with the first:

- p-values against SciPy's permutation_test of the same estimate: every
  split counted where SciPy can count them, else 20,000 drawn; equal to the
  six digits the report carries where both count every split (suite's
  minimum always does, in closed form), else within four standard errors of
  the two draws.  A mean with at least 200 runs a side is suite's normal
  approximation: within 0.04 of SciPy's, and below 0.01 within a quarter of
  it and SciPy's own four standard errors.
- intervals against scipy.stats.bootstrap's percentile interval of the
  ratio of estimates, at the family's level: each end of suite's interval
  lies where SciPy's bootstrap distribution leaves between a third and
  three times the tail, which four standard errors of 10,000 resamples
  cover with room for the steps of a discrete distribution.  SciPy's
  distribution has 100,000 resamples, so that its own count of a tail of
  a thousandth is sure to a sixth.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.stats import bootstrap, permutation_test

suite, bin_dir = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(20261213)
PROGRAMS = "skerrow ombrel pellick mardune tovash1 tovash2 brellow zarvin lokett".split()
# Runs a side, and how much more the second build's wall time, CPU time and
# peak memory are (times, times, KiB).
SIZES = {"skerrow": (6, 7, 1.0, 1.0, 0), "ombrel": (10, 12, 1.02, 1.0, 8), "pellick": (40, 50, 1.0, 1.5, 0),
         "mardune": (300, 300, 1.0, 1.3, 0), "tovash1": (1000, 1000, 1.01, 1.15, 4),
         "tovash2": (1000, 20, 1.0, 1.0, 0), "brellow": (250, 1000, 1.03, 1.0, 16),
         "zarvin": (2000, 2000, 1.0, 1.0, 0), "lokett": (8, 400, 1.05, 1.0, 0)}
METRICS = {"wall_time": "minimum", "exec_time": "mean", "peak_rss_kib": "median"}
FAMILY = 27
ALPHA = 0.05
LEVEL = 1 - ALPHA / FAMILY
errors = []


def runs(n, wall_more=1.0, cpu_more=1.0, peak_more=0):
    """n runs as a noisy machine gives them: a third slowed by 1.3 to 1.8
    times; CPU time in ticks of 4 ms more often than not; memory in pages."""
    wall = 0.001 * wall_more * (1 + rng.uniform(0, 0.03, n)) * np.where(rng.random(n) < 0.33, rng.uniform(1.3, 1.8, n), 1)
    cpu = np.where(rng.random(n) < 0.3 * cpu_more, 0.004, 0.0) + rng.uniform(0, 0.0002, n)
    peak = 1100 + 4 * rng.integers(0, 40, n) + peak_more
    return [{"code": "PASS", "wall_time": round(float(w), 6), "exec_time": round(float(c), 6), "sys_time": 0.0,
             "peak_rss_kib": int(p)} for w, c, p in zip(wall, cpu, peak)]


def estimate(v, how, axis=-1):
    return v.min(axis=axis) if how == "minimum" else v.mean(axis=axis) if how == "mean" else np.median(v, axis=axis)


def check(good, what):
    if not good:
        errors.append(what)


tests = []
for name in PROGRAMS:
    nx, ny, *more = SIZES[name]
    tests.append({"name": f"a :: {name}", "code": "PASS", "output": "", "runs": runs(nx)})
    tests.append({"name": f"b :: {name}", "code": "PASS", "output": "", "runs": runs(ny, *more)})
stored = {"rounds": 2000, "builds": [{"label": "a"}, {"label": "b"}], "tests": tests}

with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "s.json")
    json.dump(stored, open(path, "w"))
    out = os.path.join(tmp, "out.json")
    done = subprocess.run([suite, "--repeat", "1", "--json", out, "--baseline", f"s={path}", bin_dir],
                          capture_output=True, text=True)
    check(done.returncode == 0 and not done.stderr, f"suite: exit {done.returncode}, {done.stderr}")
    report = json.load(open(out))

runs_of = {t["name"]: t["runs"] for t in stored["tests"]}
compared = [c for c in report["comparisons"] if c["build"] == "s/b"]
check(len(compared) == 27, f"{len(compared)} comparisons of s/b")
for c in compared:
    how = METRICS[c["metric"]]
    x = np.array([r[c["metric"]] for r in runs_of[f"a :: {c['program']}"]], dtype=float)
    y = np.array([r[c["metric"]] for r in runs_of[f"b :: {c['program']}"]], dtype=float)
    what = f"{c['program']} {c['metric']} ({len(x)} and {len(y)} runs)"
    stat = lambda a, b, axis: estimate(b, how, axis) - estimate(a, how, axis)  # noqa: E731
    test = permutation_test((x, y), stat, permutation_type="independent", alternative="two-sided",
                            n_resamples=20000, vectorized=True, batch=500, random_state=rng)
    p, theirs = c["p_value"], test.pvalue
    n = len(x) + len(y)
    every = test.null_distribution.size < 20000  # SciPy counted every split
    if how == "mean" and min(len(x), len(y)) >= 200:
        se = np.sqrt(max(theirs * (1 - theirs), 1e-4) / 20000)
        check(abs(p - theirs) <= 0.04 and (theirs > 0.01 or abs(p - theirs) <= 0.25 * theirs + 4 * se),
              f"{what}: normal approximation {p:.4g}, SciPy {theirs:.4g}")
    elif every and (how == "minimum" or n < 64):
        check(abs(p - theirs) <= 1e-5 * theirs + 1e-12, f"{what}: p {p!r}, SciPy counting every split {theirs!r}")
    else:
        drawn = 1 / 20000 + (0 if how == "minimum" else 1 / 10000)
        se = np.sqrt(max(theirs * (1 - theirs), 1e-4) * drawn)
        check(abs(p - theirs) <= 4 * se + 2e-4, f"{what}: p {p:.4g}, SciPy {theirs:.4g} (4 se {4 * se:.2g})")

    ratio = lambda a, b, axis: estimate(b, how, axis) / estimate(a, how, axis)  # noqa: E731
    boot = bootstrap((x, y), ratio, vectorized=True, paired=False, method="percentile", confidence_level=LEVEL,
                     n_resamples=100000, batch=2000, random_state=rng).bootstrap_distribution
    tail = (1 - LEVEL) / 2
    low, high = c["ci_low"], c["ci_high"]
    # The report carries six digits: an end stands for what rounds to it.
    below = [np.mean(boot < low * (1 - 1e-5)), np.mean(boot <= low * (1 + 1e-5))]
    above = [np.mean(boot > high * (1 + 1e-5)), np.mean(boot >= high * (1 - 1e-5))]
    check(below[0] <= 3 * tail and below[1] >= tail / 3 and above[0] <= 3 * tail and above[1] >= tail / 3,
          f"{what}: interval [{low:.4g}, {high:.4g}] leaves {below} and {above} of SciPy's bootstrap, tail {tail:.2g}")

    if os.environ.get("VERBOSE"):
        print(f"{what}: p {p:.4g} SciPy {theirs:.4g}; [{low:.4g}, {high:.4g}]")
for e in errors:
    print("FAIL", e)
if not errors:
    print("ok   27 p-values and intervals from 5 to 2000 runs a side agree with SciPy's")
sys.exit(1 if errors else 0)
