# suite_baseline.sh SUITE BIN
# A check stored with --json and read back with --baseline: its build is the
# reference, compared across calls; programs that now fail, now pass, are
# new or gone are listed in every report; --fail-on decides the exit
# status; what the stored check says of another host or contract is shown,
# and a program held to another contract is not compared.
set -u
suite=$(realpath "$1") bin=$(realpath "$2")
here=$(dirname "$0")
. "$here/need.sh"
need python3 xmllint
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }
cd "$tmp" || exit 1

# good: the nine programs; broken: skerrow prints the wrong number.
mkdir good broken
cp "$bin"/{skerrow,ombrel,pellick,mardune,tovash1,tovash2,brellow,zarvin,lokett} good/
cp good/* broken/
printf '#!/bin/sh\necho 5\nexit 9\n' >broken/skerrow
chmod +x broken/skerrow

"$suite" --repeat 5 --json main.json good skerrow ombrel >/dev/null || bad "storing the good check"
"$suite" --repeat 5 --json old.json broken skerrow ombrel >/dev/null
(($? == 1)) || bad "storing the broken check"

# run NAME STATUS ARGS...: a call whose exit status must be STATUS, its
# reports kept as NAME.*
run() {
  local name=$1 want=$2
  shift 2
  "$suite" --json "$name.json" --junit "$name.xml" --markdown "$name.md" "$@" >"$name.out" 2>"$name.err"
  local status=$?
  ((status == want)) && [[ ! -s $name.err ]] || bad "$name: exit $status, not $want; $(cat "$name.err")"
}

run same 0 --repeat 5 --baseline main.json good skerrow ombrel
run now-failing 1 --repeat 5 --baseline main.json broken skerrow ombrel
run now-failing-on 1 --repeat 5 --fail-on now-failing --baseline main.json broken skerrow ombrel
run now-passing 0 --repeat 5 --fail-on now-failing --baseline old.json good skerrow ombrel
run still-failing 0 --repeat 5 --fail-on now-failing --baseline old.json broken skerrow ombrel
run slower-only 0 --repeat 5 --fail-on slower --min-effect 1000 --baseline main.json broken skerrow ombrel
mkdir slow
cp good/skerrow slow/
printf '#!/bin/sh\nsleep 0.2\nexec "%s/good/ombrel"\n' "$tmp" >slow/ombrel
chmod +x slow/ombrel
run slower 1 --repeat 5 --fail-on slower --baseline main.json slow skerrow ombrel
run merged 0 --repeat 5 --baseline main=main.json --baseline main=main.json good skerrow ombrel
run added 0 --repeat 5 --baseline main.json good skerrow ombrel pellick

python3 - <<'PY' || fail=1
import json, xml.etree.ElementTree as ET
errors = []
def check(good, what):
    if not good:
        errors.append(what)

def report(name):
    return json.load(open(f"{name}.json"))

def changes(name):
    return [(c["build"], c["program"], c["before"], c["after"], c["change"]) for c in report(name)["changes"]]

same = report("same")
builds = same["builds"]
check(builds[0]["label"] == "main" and builds[0]["stored"] and builds[0]["reference"] and not builds[1]["stored"],
      f"same: builds {builds}")
check(all(c["across_calls"] for c in same["comparisons"]) and len(same["comparisons"]) == 6,
      f"same: comparisons {len(same['comparisons'])}, across calls {[c['across_calls'] for c in same['comparisons']]}")
check(same["changes"] == [] and same["not_comparable"] == [], f"same: {same['changes']} {same['not_comparable']}")
main = {t["name"]: t for t in json.load(open("main.json"))["tests"]}
stored = {t["name"]: t for t in same["tests"]}
check([r["wall_time"] for r in stored["main :: skerrow"]["runs"]] == [r["wall_time"] for r in main["skerrow"]["runs"]],
      "same: the stored runs are not the file's")
check(changes("now-failing") == [("broken", "skerrow", "passed", "failed", "now-failing")],
      f"now-failing: {changes('now-failing')}")
check(changes("now-passing") == [("good", "skerrow", "failed", "passed", "now-passing")],
      f"now-passing: {changes('now-passing')}")
check(changes("still-failing") == [("broken", "skerrow", "failed", "failed", "still-failing")],
      f"still-failing: {changes('still-failing')}")
slower = [c for c in report("slower")["comparisons"] if c["metric"] == "wall_time" and c["program"] == "ombrel"]
check(slower and slower[0]["verdict"] == "higher", f"slower: {slower}")
check(changes("added") == [("good", "pellick", "absent", "passed", "new")], f"added: {changes('added')}")
merged = {t["name"]: t for t in report("merged")["tests"]}
check(len(merged["main :: skerrow"]["runs"]) == 10, "merged: two files under one label are not one sample")
# The other reports say so too.
props = [(p.get("name"), p.get("value")) for p in ET.parse("now-failing.xml").getroot().iter("property")]
check(("now-failing", "skerrow") in props and ("stored", "true") in props and ("compared-across-calls", "true") in props,
      f"JUnit properties {props}")
text = open("now-failing.out").read()
check("changes against main\n  now failing: broken :: skerrow (passed before, failed now)\n" in text,
      "text: no changes section")
check('  main    stored in "main.json"  (reference)\n' in text and "compared across calls: broken with main" in text,
      "text: the stored build is not marked")
# A stored build's failures are another call's: skipped here, not failed.
suites = {t.get("name"): t for t in ET.parse("still-failing.xml").getroot().iter("testsuite")}
check(suites["old"].get("failures") == "0" and suites["old"].get("skipped") == "2" and
      suites["broken"].get("failures") == "1", f"JUnit counts {[(n, t.attrib) for n, t in suites.items()]}")
md = open("now-failing.md").read()
check("#### Changes against main" in md and "(compared across calls)" in md, "Markdown: no changes or marks")
for e in errors:
    print("FAIL", e)
if not errors:
    print("ok   stored builds, changes, merged runs, and every report's marks")
PY

# Another host and another contract, as a stored check could say.
python3 - <<'PY'
import json
d = json.load(open("main.json"))
d["suite"]["host"]["name"] = "elsewhere"
d["suite"]["contracts"]["ombrel"] = "0000000000000000"
json.dump(d, open("other.json", "w"))
PY
run elsewhere 0 --repeat 5 --baseline other.json good skerrow ombrel
python3 - <<'PY' || fail=1
import json
r = json.load(open("elsewhere.json"))
diffs = {(d["what"], d["there"]) for d in r["differences"]}
errors = []
if ("host", "elsewhere") not in diffs or ("ombrel's contract", "another") not in diffs:
    errors.append(f"differences {r['differences']}")
if r["not_comparable"] != [{"build": "other", "program": "ombrel"}]:
    errors.append(f"not comparable {r['not_comparable']}")
if {c["program"] for c in r["comparisons"]} != {"skerrow"}:
    errors.append("a program held to another contract was compared")
text = open("elsewhere.out").read()
if 'the stored check "other.json" differs: host: "elsewhere" there' not in text.replace("\n  ", " "):
    errors.append("text: the differences are not at the top")
if "not comparable: another contract" not in text:
    errors.append("text: ombrel is not shown as not comparable")
for e in errors:
    print("FAIL other host and contract:", e)
if not errors:
    print("ok   another host and another contract: said at the top, and that program not compared")
PY

# A crash and a process left running, stored, read back as what they were.
mkdir broken-more
cp good/* broken-more/
printf '#!/bin/sh\necho 1234\nkill -SEGV $$\n' >broken-more/zarvin
printf '#!/bin/sh\necho 10\nsleep 30 &\n' >broken-more/lokett
chmod +x broken-more/zarvin broken-more/lokett
"$suite" --repeat 1 --json more.json broken-more zarvin lokett >/dev/null
COLUMNS=200 "$suite" --repeat 1 --baseline more.json good zarvin lokett >more.out 2>&1
table=$(sed -n '/^wall time/,/^CPU time/p' more.out)
grep -q '^  zarvin .*killed by a signal' <<<"$table" && grep -q '^  lokett .*left processes running' <<<"$table" &&
  ok "a stored crash and a process left running read back in their own words" ||
  bad "stored kinds: $table"

# Labels: a stored build may be the reference by name, and may not share a
# folder's label.
"$suite" --repeat 2 --baseline main.json --reference good good skerrow >ref.out 2>&1
grep -q '^  good  "good"  (reference)$' ref.out && ok "--reference names a folder beside a stored build" ||
  bad "--reference: $(head -n 4 ref.out)"
"$suite" --repeat 2 --baseline good=main.json good skerrow >clash.out 2>&1
(($? == 2)) && grep -q "both labelled 'good'" clash.out && ok "a stored build and a folder may not share a label" ||
  bad "label clash: $(cat clash.out)"
exit $fail
