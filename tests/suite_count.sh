# suite_count.sh SUITE BIN COUNTED COUNTED_MORE COUNTED_ASAN UNKNOWN_INSTRUCTION
# --count instructions: a program counted under valgrind gives the same
# count wherever it sits and whatever environment suite is called with; a
# copy 1% larger is found more, by its true ratio, with the function that
# grew named first, within a call and against a stored check, and
# --fail-on slower says so; a program without symbols is counted whole, and
# so is every build of it, and said to be; a timed stored check is not
# compared and trips no gate; what valgrind cannot run, and a temporary
# folder suite cannot use, are suite's failures and no program's; what
# cannot be counted is refused with exit 2; every report of these reads
# back with its reader; nothing is left in the temporary folder.
set -u
suite=$1 bin=$2 counted=$3 more=$4 asan=$5 unknown=$6
here=$(dirname "$0")
. "$here/need.sh"
need valgrind python3 xmllint prove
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

# Every report of a call, read back by its reader: JSON by Python, JUnit by
# xmllint against the schema, TAP by Perl's TAP::Parser.
reports() { # NAME ARGS...: the call's status in $status, its reports in $tmp/NAME.*
  local name=$1
  shift
  "$suite" --json "$tmp/$name.json" --junit "$tmp/$name.xml" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
  status=$?
  "$suite" --tap "$@" 2>/dev/null | perl "$here/tap_results.pl" >"$tmp/$name.tap.json"
  python3 -c 'import json, sys; json.load(open(sys.argv[1])); t = json.load(open(sys.argv[2])); sys.exit(bool(t["parse_errors"]))' \
    "$tmp/$name.json" "$tmp/$name.tap.json" && xmllint --noout --schema "$here/junit.xsd" "$tmp/$name.xml" 2>/dev/null ||
    bad "$name: a report its reader refuses"
}

# Without symbols, the whole process; beside a build with symbols, that one
# whole too, so that the two are counted alike and compared; against a
# check stored from main, not compared.  Each report says so.
reports stripped --count instructions "$tmp/base" "$tmp/stripped" lokett
python3 - "$tmp/stripped.json" <<'PY' &&
import json, sys
r = json.load(open(sys.argv[1]))
tests = {t["name"].split(" :: ")[0]: t for t in r["tests"]}
c = next(c for c in r["comparisons"] if c["metric"] == "instructions")
# A whole process's count moves with its path's length (the loader reads and
# copies it) by a few hundred instructions: the same, not equal.
sys.exit(not (all(t["counted_from"] == "start" and t["metrics"]["instructions"] > 50000 for t in tests.values()) and
              c["verdict"] == "same" and abs(c["ratio"] - 1) < 2e-3))
PY
  tr -s '\n ' '  ' <"$tmp/stripped.out" | grep -q "each program whole, for want of a main" &&
  ok "a stripped build beside one with symbols: both counted whole, the same, and said so" ||
  { bad "stripped beside unstripped"; cat "$tmp/stripped.out"; }
reports from-main --count instructions --baseline "main=$tmp/base.json" --fail-on slower "$tmp/stripped" lokett
((status == 0)) && tr -s '\n ' '  ' <"$tmp/from-main.out" | grep -q "counted from main in main, whole in stripped" &&
  ok "against a count from main, a whole count is not compared, and trips no gate" ||
  { bad "whole against from main: exit $status"; cat "$tmp/from-main.out"; }

# A stored check that was timed, against a counting call: nothing compared,
# each count says why, and --fail-on slower passes unless asked not to.
"$suite" --json "$tmp/stored-timed.json" "$tmp/base" lokett >/dev/null 2>&1
reports timed --count instructions --baseline "main=$tmp/stored-timed.json" --fail-on slower "$tmp/base" lokett
python3 - "$tmp/timed.json" "$tmp/timed.out" <<'PY' && ((status == 0)) &&
import json, sys
r = json.load(open(sys.argv[1]))
last = open(sys.argv[2]).read().splitlines()[-1]
c = [c for c in r["comparisons"] if c["metric"] == "instructions"]
sys.exit(not (c and all(x["verdict"] == "not-compared" and x["why"] == "instructions not counted in main" for x in c)
              and r["gate"] == {"status": 0, "found": ["nothing compared"]} and last == "1 passed, 0 failed; nothing compared"))
PY
  ok "a timed stored check against counts: nothing compared, exit 0, and the last line says so" ||
  { bad "a timed stored check against counts: exit $status"; cat "$tmp/timed.out"; }
"$suite" --count instructions --baseline "main=$tmp/stored-timed.json" --fail-on slower,not-compared "$tmp/base" lokett >/dev/null 2>&1
(($? == 1)) && ok "--fail-on not-compared fails a gate that compared nothing" || bad "--fail-on not-compared"

# What valgrind cannot run: a build with AddressSanitizer, known from the
# file, and an instruction valgrind does not know, known from its log.
# Nobody's failure: not measured, a JUnit error, exit 2.
mkdir -p "$tmp/asan" "$tmp/unknown"
cp "$asan" "$tmp/asan/lokett"
cp "$unknown" "$tmp/unknown/lokett"
reports cannot --count instructions "$tmp/base" "$tmp/asan" "$tmp/unknown" lokett
python3 - "$tmp/cannot.json" "$tmp/cannot.xml" "$tmp/cannot.tap.json" <<'PY' && ((status == 2)) &&
import json, sys, xml.etree.ElementTree as ET
r = json.load(open(sys.argv[1]))
tests = {t["name"].split(" :: ")[0]: t for t in r["tests"]}
ok = (tests["asan"]["code"] == tests["unknown"]["code"] == "UNRESOLVED" and
      "valgrind cannot run programs built with AddressSanitizer" in tests["asan"]["output"] and
      "valgrind stopped at an instruction it does not know" in tests["unknown"]["output"] and
      r["gate"]["status"] == 2 and
      all(c["verdict"] == "not-compared" for c in r["comparisons"] if c["metric"] == "instructions"))
suites = ET.parse(sys.argv[2]).getroot().findall("testsuite")
ok = ok and [(s.get("failures"), s.get("errors")) for s in suites] == [("0", "0"), ("0", "1"), ("0", "1")]
ok = ok and len(list(ET.parse(sys.argv[2]).getroot().iter("error"))) == 2
tap = json.load(open(sys.argv[3]))
ok = ok and [t["ok"] for t in tap["tests"]] == [True, False, False]
sys.exit(not ok)
PY
  tail -n 1 "$tmp/cannot.out" | grep -qx "1 passed, 0 failed, 2 not measured; 2 not compared" &&
  grep -q "^suite: could not measure 2 of the programs" "$tmp/cannot.err" &&
  ok "AddressSanitizer and an unknown instruction: not measured, errors not failures, exit 2" ||
  { bad "what valgrind cannot run: exit $status"; cat "$tmp/cannot.out" "$tmp/cannot.err"; }

# A program that is not there is missing, counted no way at all.
mkdir -p "$tmp/none"
"$suite" --count instructions "$tmp/none" lokett >"$tmp/none.out" 2>&1
grep -q "^  lokett  .*missing" "$tmp/none.out" && ! grep -q "(whole)\|whole, for want" "$tmp/none.out" &&
  ok "a missing program is missing, not counted whole" || { bad "a missing program"; cat "$tmp/none.out"; }

# A temporary folder suite cannot make its folder in: suite's failure, which
# names the path, before any program runs.
touch "$tmp/a-file"
TMPDIR=$tmp/a-file "$suite" --count instructions "$tmp/base" lokett >"$tmp/out" 2>"$tmp/err"
(($? == 2)) && [[ ! -s $tmp/out ]] && grep -q "^suite: cannot make a folder to count the programs in: $tmp/a-file/" "$tmp/err" &&
  ok "TMPDIR a file: exit 2, its path named, no program blamed" || bad "TMPDIR a file: $(cat "$tmp/out" "$tmp/err")"
mkdir -p "$tmp/ro"
if mount -t tmpfs -o ro tmpfs "$tmp/ro" 2>/dev/null; then
  TMPDIR=$tmp/ro "$suite" --count instructions "$tmp/base" lokett >"$tmp/out" 2>"$tmp/err"
  status=$?
  umount "$tmp/ro"
  ((status == 2)) && [[ ! -s $tmp/out ]] && grep -q "Read-only file system" "$tmp/err" &&
    ok "TMPDIR on a read-only mount: exit 2, its path named" || bad "TMPDIR read-only: $(cat "$tmp/out" "$tmp/err")"
else
  echo "note no read-only mount here (not root?): that case not tried"
fi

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
