# suite_count.sh SUITE BIN COUNTED COUNTED_MORE
# --count instructions: a program counted under valgrind gives the same
# count wherever it sits and whatever environment suite is called with; a
# copy 1% larger is found more, by its true ratio, with the function that
# grew named first, within a call and against a stored check, and
# --fail-on slower says so; a program without symbols is counted whole and
# said to be; what cannot be counted is refused with exit 2; nothing is
# left in the temporary folder.
set -u
suite=$1 bin=$2 counted=$3 more=$4
here=$(dirname "$0")
. "$here/need.sh"
need valgrind python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp/t
mkdir "$TMPDIR"
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

# The counted program in lokett's place: base, an identical copy in a folder
# whose path is 40 characters longer, the copy 1% larger, and one without
# symbols.
long=$tmp/a-folder-whose-path-is-forty-characters/longer
mkdir -p "$tmp/base" "$long" "$tmp/more" "$tmp/stripped"
cp "$counted" "$tmp/base/lokett"
cp "$counted" "$long/lokett"
cp "$more" "$tmp/more/lokett"
strip -o "$tmp/stripped/lokett" "$counted" 2>/dev/null || cp "$counted" "$tmp/stripped/lokett"

# 100 variables more in suite's environment than in the first call's.
extra=()
for i in $(seq 100); do extra+=("EXTRA_$i=$(printf '%0*d' "$i" 0)"); done
"$suite" --count instructions --json "$tmp/base.json" "$tmp/base" lokett >"$tmp/base.out" 2>&1
env "${extra[@]}" "$suite" --count instructions --json "$tmp/r.json" "$tmp/base" "$long" "$tmp/more" lokett \
  >"$tmp/r.out" 2>"$tmp/r.err"
status=$?
((status == 0)) && [[ ! -s $tmp/r.err ]] || bad "three builds: exit $status, $(cat "$tmp/r.err")"
python3 - "$tmp/base.json" "$tmp/r.json" <<'PY' || fail=1
import json, sys
base, r = (json.load(open(p)) for p in sys.argv[1:])
counts = {t["name"]: t["metrics"]["instructions"] for t in r["tests"]}
alone = base["tests"][0]["metrics"]["instructions"]
cmp = {c["build"]: c for c in r["comparisons"] if c["metric"] == "instructions"}
errors = []
labels = [b["label"] for b in r["builds"]]
same, larger = cmp[labels[1]], cmp[labels[2]]
if not (counts[f"{labels[0]} :: lokett"] == counts[f"{labels[1]} :: lokett"] == alone):
    errors.append(f"counts differ with the folder or the environment: {counts}, alone {alone}")
if same["verdict"] != "same" or same["ratio"] != 1 or same["p_value"] is not None or "functions" in same:
    errors.append(f"the copy: {same}")
true = counts[f"{labels[2]} :: lokett"] / counts[f"{labels[0]} :: lokett"]
if larger["verdict"] != "higher" or abs(larger["ratio"] / true - 1) > 1e-5 or not 1.005 < true < 1.015:
    errors.append(f"the 1% copy: {larger}, true ratio {true}")
if not larger.get("functions") or larger["functions"][0]["name"] != "work" or \
        larger["functions"][0]["count"] <= larger["functions"][0]["reference_count"]:
    errors.append(f"the function that grew is not named first: {larger.get('functions')}")
if r["suite"]["count"]["counter"].split("-")[0] != "valgrind" or not r["suite"]["count"]["libc"]:
    errors.append(f"what the counts depend on: {r['suite']['count']}")
test = next(t for t in r["tests"] if t["name"].endswith("lokett"))
if test.get("counted_from") != "main" or ["work", test["functions"][0][1]] != test["functions"][0]:
    errors.append(f"a counted test: {test.get('counted_from')} {test.get('functions', [])[:2]}")
for e in errors:
    print("FAIL", e)
sys.exit(1 if errors else 0)
PY
grep -qE "^  lokett .* more +\[|^ +[^ ].* 1\.01x more" "$tmp/r.out" &&
  grep -q "most differing in .*: work " "$tmp/r.out" && ok "the 1% copy found more in text, its function named" ||
  { bad "text: the 1% copy"; cat "$tmp/r.out"; }

# Against the stored count: the copy passes --fail-on slower, the 1% copy
# does not.
"$suite" --count instructions --baseline "main=$tmp/base.json" --fail-on slower "$long" lokett >"$tmp/same.out" 2>&1
same=$?
"$suite" --count instructions --baseline "main=$tmp/base.json" --fail-on slower "$tmp/more" lokett >"$tmp/more.out" 2>&1
more_status=$?
((same == 0 && more_status == 1)) && grep -q "1.01x more" "$tmp/more.out" &&
  ok "against a stored count, --fail-on slower: 0 for the copy, 1 for the 1% copy" ||
  { bad "--fail-on slower against a stored count: $same and $more_status"; cat "$tmp/same.out" "$tmp/more.out"; }

# Without symbols, the whole process, and the report says so.
"$suite" --count instructions --json "$tmp/s.json" "$tmp/stripped" lokett >"$tmp/s.out" 2>&1
grep -q '(whole)' "$tmp/s.out" && tr -s '\n ' '  ' <"$tmp/s.out" | grep -q "for want of a main" &&
  python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["tests"][0]; sys.exit(t["counted_from"] != "start" or t["metrics"]["instructions"] < 50000)' "$tmp/s.json" &&
  ok "without symbols: the whole process, said so" || { bad "without symbols"; cat "$tmp/s.out"; }

# What cannot be counted, before anything runs.
"$suite" --count instructions --runner 'env' "$bin" >"$tmp/out" 2>"$tmp/err"
(($? == 2)) && [[ ! -s $tmp/out ]] && grep -q "^suite: --runner and --count instructions cannot go together" "$tmp/err" &&
  ok "--runner with --count is refused" || bad "--runner with --count: $(cat "$tmp/err")"
env PATH=/nonexistent "$suite" --count instructions "$bin" >"$tmp/out" 2>"$tmp/err"
(($? == 2)) && [[ ! -s $tmp/out ]] && grep -q "needs valgrind.*(Debian's package valgrind)" "$tmp/err" &&
  ok "without valgrind: exit 2, and the package to install" || bad "without valgrind: $(cat "$tmp/err")"
"$suite" --count cycles "$bin" >/dev/null 2>"$tmp/err"
(($? == 2)) && grep -q "^suite: --count takes what to count: instructions$" "$tmp/err" && ok "--count cycles is refused" ||
  bad "--count cycles: $(cat "$tmp/err")"

left=$(ls -A "$TMPDIR")
[[ -z $left ]] && ok "nothing left in the temporary folder" || bad "left in the temporary folder: $left"
exit $fail
