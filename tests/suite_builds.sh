# suite_builds.sh SUITE BIN
# Several builds in one call, each program run six times in turn: the
# reference, a build whose lokett is 50 ms slower, and one, in a folder whose
# name no report may carry raw, whose zarvin fails one run in three and whose
# skerrow is missing.  The other programs are copies, compared all the same
# as if their code differed, for the statistics' sake.  The text matrix, JUnit (to xmllint and Python), JSON
# (to Python, and its p-values to SciPy), TAP (to prove) and Markdown (to
# cmark-gfm) must each say so, with the same counts.
set -u
suite=$1 bin=$2
here=$(dirname "$0")
. "$here/need.sh"
need xmllint python3 prove cmark-gfm scipy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
fail=0
bad() { echo "FAIL $*"; fail=1; }

slow=$tmp/slow/bin
odd="$tmp/odd |<i>&\"x"
mkdir -p "$slow" "$odd"
names=$("$suite" --help | sed -n 's/^Programs: //p')
for name in $names; do cp "$bin/$name" "$slow/" && cp "$bin/$name" "$odd/"; done
printf '#!/bin/sh\nsleep 0.05\nexec "$0.real"\n' >"$slow/lokett" && chmod +x "$slow/lokett"
cp "$bin/lokett" "$slow/lokett.real"
# Its count is taken under a lock: with two jobs, two of its runs may overlap
# on a busy machine, and both would read the same count.
printf '#!/bin/sh\nexec 9>>"$COUNT.lock"\nflock 9\nn=$(cat "$COUNT" 2>/dev/null || echo 0)\necho $((n + 1)) >"$COUNT"\nflock -u 9\n[ $((n %% 3)) = 2 ] && echo 4321 || echo 1234\n' \
  >"$odd/zarvin"
rm "$odd/skerrow"
export COUNT=$tmp/count

# Wide enough for a column per build; narrower layouts are the terminal test's.
COLUMNS=160 "$suite" --repeat 6 -j 2 --compare-same-code --junit "$tmp/r.xml" --json "$tmp/r.json" --markdown "$tmp/r.md" "$bin" "$slow" "$odd" \
  >"$tmp/out" 2>"$tmp/err"
status=$?
((status == 1)) && [[ ! -s $tmp/err ]] || bad "exit status $status, expected 1; stderr: $(cat "$tmp/err")"
xmllint --noout --schema "$here/junit.xsd" "$tmp/r.xml" 2>"$tmp/err" || bad "JUnit: $(cat "$tmp/err")"
cmark-gfm --extension table "$tmp/r.md" >"$tmp/r.html" || bad "cmark-gfm could not read the Markdown"
rm "$COUNT"
# Three runs are enough for TAP's verdicts: zarvin's third run fails.
"$suite" --repeat 3 -j 2 --tap "$bin" "$slow" "$odd" >"$tmp/tap" 2>"$tmp/err"
perl "$here/tap_results.pl" <"$tmp/tap" >"$tmp/tap.json" || bad "TAP::Parser could not read the TAP"
prove --exec cat /dev/stdin <"$tmp/tap" >"$tmp/prove" 2>&1 && bad "prove passed a failing check"
grep -q '^Failed 2/27 subtests' "$tmp/prove" || { cat "$tmp/prove"; bad "prove does not count 2 of 27 failed"; }
python3 "$here/builds.py" "$tmp/out" "$tmp/r.xml" "$tmp/r.json" "$tmp/r.html" "$tmp/tap.json" "$bin" "$slow" "$odd" ||
  { cat "$tmp/out"; fail=1; }
"$scipy_python" "$here/builds.py" --scipy "$tmp/r.json" || fail=1

# Several builds and no --repeat: rounds until every comparison is decided,
# here at most six, looked at after five and six.
"$suite" --max-repeat 6 -j 2 --compare-same-code --json "$tmp/auto.json" "$bin" "$slow" >"$tmp/out" 2>"$tmp/err"
status=$?
python3 - "$tmp/auto.json" "$tmp/out" <<'PY' || { cat "$tmp/out" "$tmp/err"; fail=1; }
import json, sys
d = json.load(open(sys.argv[1]))
last = open(sys.argv[2]).read().split("\n")[-3]
lokett = next(c for c in d["comparisons"] if c["program"] == "lokett" and c["metric"] == "wall_time")
ok = (d["rounds"] in (5, 6) and d["stopped"] in ("decided", "cap") and lokett["verdict"] == "higher" and
      all(c["runs"] == c["reference_runs"] == d["rounds"] for c in d["comparisons"] if c["metric"] != "code_size") and
      last.startswith(f"ran {d['rounds']} rounds, "))
print("ok  " if ok else "FAIL", f"auto: {d['rounds']} rounds ({d['stopped']}), lokett {lokett['verdict']}, {last!r}")
sys.exit(not ok)
PY
((status == 0)) || { echo "FAIL auto: exit status $status"; fail=1; }
exit $fail
