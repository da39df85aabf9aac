# suite_tests.sh SUITE BIN IO_INPUT SOURCE_DIR
# A folder of tests of one's own: names from paths, in subfolders; standard
# input from <name>.input; CRLF contracts; output without its last newline
# held to that; output far past 64 KiB compared whole; numbers within a
# tolerance; expected failures and unexpected passes in every report and to
# prove; --filter, NAME words, --list; --tests programs the same as the nine;
# shards that merge into one stored check with the verdicts of one call; and
# hostile folders, each refused with a clear message, or a verdict of its
# own, before anything hangs; and a test that timed out, run once.
set -u
suite=$1 bin=$2 io_input=$3 src=$4
here=$(dirname "$0")
. "$here/need.sh"
need python3 xmllint prove
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

t=$tmp/tests good=$tmp/good wrong=$tmp/wrong
mkdir -p "$t/arrays" "$t/input" "$good/arrays" "$good/input" "$wrong/arrays" "$wrong/input"
script() { # FILE BODY: an executable shell script
  printf '#!/bin/sh\n%s\n' "$2" >"$1" && chmod +x "$1"
}
# hello: one line, exit 0 defined; arrays/negative: the trap's line.
printf 'hello\nexit 0\n' >"$t/hello.reference_output"
script "$good/hello" 'echo hello'
script "$wrong/hello" 'echo hello; exit 3'
printf 'negative index exception\n' >"$t/arrays/negative.reference_output"
script "$good/arrays/negative" 'echo negative index exception'
script "$wrong/arrays/negative" 'echo negative index exception; echo 1'
# crlf: a contract written with CRLF, read as LF.
printf '1\r\n2\r\nexit 3\r\n' >"$t/crlf.reference_output"
script "$good/crlf" 'printf "1\n2\n"; exit 3'
cp "$good/crlf" "$wrong/crlf"
# nonl: no newline at the end, held to that.
printf '4' >"$t/nonl.reference_output"
script "$good/nonl" 'printf 4'
script "$wrong/nonl" 'echo 4'
# input/three: the language's input, from <name>.input.
printf '42\n-7\n5\n' >"$t/input/three.reference_output"
printf '  42\n-7 5\n' >"$t/input/three.input"
cp "$io_input" "$good/input/three"
cp "$io_input" "$wrong/input/three"
# big: 200,000 lines, 1.3 MB, far past 64 KiB; wrong at its 150,000th.
seq 200000 >"$t/big.reference_output"
script "$good/big" 'seq 200000'
script "$wrong/big" 'seq 149999; echo x; seq 150001 200000'
# float: numbers within a tolerance, where asked.
printf '3.14159 pi\n1e10\n' >"$t/float.reference_output"
script "$good/float" 'printf "3.1416 pi\n1.00001e10\n"'
cp "$good/float" "$wrong/float"
# broken: expected to fail; passes in the wrong build.
printf '1\n' >"$t/broken.reference_output"
script "$good/broken" 'echo 2'
script "$wrong/broken" 'echo 1'
all=(arrays/negative big broken crlf float hello input/three nonl)

# One build: every test passes within the tolerance, broken fails as
# expected, and every report says so.
"$suite" --tests "$t" --tolerance 0.001,0.0001 --xfail broken --json "$tmp/good.json" --junit "$tmp/good.xml" \
  "$good" >"$tmp/out" 2>"$tmp/err"
status=$?
python3 - "$tmp/good.json" "$tmp/good.xml" "${all[@]}" <<'PY' && ((status == 0)) && [[ ! -s $tmp/err ]] &&
import json, sys, xml.etree.ElementTree as ET
r = json.load(open(sys.argv[1]))
names = sys.argv[3:]
got = {t["name"]: t["code"] for t in r["tests"]}
want = {n: "XFAIL" if n == "broken" else "PASS" for n in names}
suite = ET.parse(sys.argv[2]).getroot().find("testsuite")
skipped = [c.get("name") for c in suite.iter("testcase") if c.find("skipped") is not None]
sys.exit(not (got == want and list(got) == names and skipped == ["broken"] and suite.get("failures") == "0" and
              r["suite"]["tolerance"] == {"absolute": 0.001, "relative": 0.0001} and r["suite"]["shard"] is None))
PY
  tail -n 1 "$tmp/out" | grep -qx "7 passed, 0 failed, 1 failed as expected" &&
  ok "a folder of tests: names from paths, input, CRLF, no newline at end, 1.3 MB, a tolerance, an expected failure" ||
  { bad "the good build: exit $status"; cat "$tmp/out" "$tmp/err"; }
"$suite" --tests "$t" --tolerance 0.001,0.0001 --xfail broken --tap "$good" 2>/dev/null | prove --exec cat /dev/stdin \
  >"$tmp/prove" 2>&1 && ok "prove passes an expected failure" || { bad "prove and an expected failure"; cat "$tmp/prove"; }

# The wrong build: each fault said, the unexpected pass a failure, to prove too.
"$suite" --tests "$t" --tolerance 0.001,0.0001 --xfail broken --json "$tmp/wrong.json" "$wrong" >"$tmp/out" 2>"$tmp/err"
status=$?
python3 - "$tmp/wrong.json" <<'PY' && ((status == 1)) &&
import json, sys
r = json.load(open(sys.argv[1]))
t = {x["name"]: x for x in r["tests"]}
ok = (t["broken"]["code"] == "XPASS" and t["hello"]["kind"] == "wrong-exit-status" and
      t["arrays/negative"]["output"].endswith('line 2: expected nothing, got "1"') and
      'line 1: expected "4" (no newline at end), got "4"' in t["nonl"]["output"] and
      'line 150000: expected "150000", got "x"' in t["big"]["output"] and
      [x["code"] for x in r["tests"] if x["name"] in ("crlf", "float", "input/three")] == ["PASS"] * 3)
sys.exit(not ok)
PY
  ok "the wrong build: each fault in its words, line 150,000 of 200,000 named, the unexpected pass a failure" ||
  { bad "the wrong build: exit $status"; cat "$tmp/out"; }
"$suite" --tests "$t" --xfail broken --tap "$wrong" broken 2>/dev/null | prove --exec cat /dev/stdin >"$tmp/prove" 2>&1 &&
  bad "prove passed an unexpected pass" || ok "prove fails an unexpected pass"

# Picking tests: a NAME word without a slash, --filter for the rest, --list.
"$suite" --tests "$t" --json "$tmp/pick.json" "$good" hello nonl >/dev/null 2>&1
"$suite" --tests "$t" --filter '^(arrays|input)/' --json "$tmp/filter.json" "$good" >/dev/null 2>&1
python3 -c 'import json, sys; a, b = (json.load(open(p)) for p in sys.argv[1:]); sys.exit(not ([t["name"] for t in a["tests"]] == ["hello", "nonl"] and [t["name"] for t in b["tests"]] == ["arrays/negative", "input/three"]))' \
  "$tmp/pick.json" "$tmp/filter.json" && ok "NAME words and --filter pick tests" || bad "picking tests"
"$suite" --tests "$t" --list >"$tmp/list" 2>&1 && grep -qx "input/three: exit status not checked" "$tmp/list" &&
  grep -q "standard input from" "$tmp/list" && ok "--list says each test, and its input" || { bad "--list"; cat "$tmp/list"; }
"$suite" --tests "$t" "$good" hellp >/dev/null 2>"$tmp/err"
(($? == 2)) && grep -q "did you mean 'hello'" "$tmp/err" && ok "a misspelt test: did you mean" || bad "$(cat "$tmp/err")"

# --tests programs: the nine, with the verdicts and digests of the built in.
"$suite" --json "$tmp/nine.json" "$bin" >/dev/null 2>&1
"$suite" --tests "$src/programs" --json "$tmp/folder.json" "$bin" >/dev/null 2>&1
python3 -c 'import json, sys; a, b = (json.load(open(p)) for p in sys.argv[1:]); v = lambda r: {t["name"]: (t["code"], t["kind"]) for t in r["tests"]}; sys.exit(not (v(a) == v(b) and len(v(a)) == 9 and a["suite"]["contracts"] == b["suite"]["contracts"]))' \
  "$tmp/nine.json" "$tmp/folder.json" && ok "--tests programs: the nine's verdicts and digests" ||
  bad "--tests programs differs from the nine"

# Shards: four parts, by name, disjoint and whole; stored under one label
# they read back as one check, with the verdicts of one call.
"$suite" --tests "$t" --xfail broken --json "$tmp/whole.json" "$wrong" >/dev/null 2>&1
baselines=()
for k in 1 2 3 4; do
  "$suite" --tests "$t" --xfail broken --shard "$k/4" --json "$tmp/s$k.json" "$wrong" >/dev/null 2>&1
  baselines+=(--baseline "main=$tmp/s$k.json")
done
"$suite" --tests "$t" --xfail broken "${baselines[@]}" --json "$tmp/merged.json" "$wrong" >/dev/null 2>&1
python3 - "$tmp" <<'PY' && ok "four shards, disjoint and whole, merge into the verdicts of one call" || bad "shards"
import json, sys
tmp = sys.argv[1]
parts = [[t["name"] for t in json.load(open(f"{tmp}/s{k}.json"))["tests"]] for k in (1, 2, 3, 4)]
whole = {t["name"]: t["code"] for t in json.load(open(f"{tmp}/whole.json"))["tests"]}
merged = json.load(open(f"{tmp}/merged.json"))
stored = {t["name"].split(" :: ")[1]: t["code"] for t in merged["tests"] if t["name"].startswith("main :: ")}
flat = [n for p in parts for n in p]
said = [json.load(open(f"{tmp}/s{k}.json"))["suite"] for k in (1, 2, 3, 4)]
sys.exit(not (sorted(flat) == sorted(whole) and len(flat) == len(set(flat)) and stored == whole and
              [s["shard"] for s in said] == ["1/4", "2/4", "3/4", "4/4"] and said[0]["test_folder"].endswith("/tests")))
PY

# A failure costs once: a test that timed out is not run again in later
# rounds, and its verdict says so; the others run every round.
h=$tmp/hangs
mkdir -p "$h/t" "$h/b"
printf 'hello\n' >"$h/t/hello.reference_output"
printf 'x\n' >"$h/t/hang.reference_output"
script "$h/b/hello" 'echo hello'
script "$h/b/hang" 'exec sleep 100'
"$suite" --tests "$h/t" --repeat 5 --timeout 1 --json "$tmp/hang.json" "$h/b" >"$tmp/out" 2>&1
python3 - "$tmp/hang.json" <<'PY' && ok "a test that timed out runs once, not in every round" || { bad "a hang ran again"; cat "$tmp/out"; }
import json, sys
t = {x["name"]: x for x in json.load(open(sys.argv[1]))["tests"]}
sys.exit(not (len(t["hang"]["runs"]) == 1 and t["hang"]["output"].endswith("(not run in 4 later rounds)") and
              len(t["hello"]["runs"]) == 5))
PY

# A stored check of many tests reads back: a contract's digest for each.
h=$tmp/many
mkdir -p "$h/t" "$h/b"
for i in $(seq 100 299); do
  printf '%s\n' "$i" >"$h/t/t$i.reference_output"
  ln -s "$good/hello" "$h/b/t$i"
done
"$suite" --tests "$h/t" --json "$tmp/many.json" "$h/b" >/dev/null 2>&1
"$suite" --tests "$h/t" --repeat 1 --baseline "main=$tmp/many.json" --json "$tmp/many2.json" "$h/b" >"$tmp/out" 2>&1
python3 - "$tmp/many2.json" <<'PY' && ok "a stored check of 200 tests reads back" || { bad "200 stored tests"; cat "$tmp/out"; }
import json, sys
r = json.load(open(sys.argv[1]))
sys.exit(not (len(r["tests"]) == 400 and not r["differences"] and len(r["suite"]["contracts"]) == 200))
PY

# Hostile folders: each a clear message before anything runs, exit 2, and
# no hang.
hostile() { # NAME SETUP EXPECTED: a folder made by SETUP in $h, refused with EXPECTED
  local h=$tmp/hostile-$1
  mkdir -p "$h"
  (cd "$h" && eval "$2")
  timeout 20 "$suite" --tests "$h" "$good" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  ((status == 2)) && [[ ! -s $tmp/out ]] && grep -q -- "$3" "$tmp/err" && ok "hostile: $1" ||
    { bad "hostile $1: exit $status"; cat "$tmp/out" "$tmp/err"; }
}
hostile "a link out of the folder" "ln -s /etc/hostname x.reference_output" "leads out of the test folder"
hostile "a cycle of links" "mkdir a && ln -s .. a/up && printf '1\n' >a/t.reference_output" "reached twice"
hostile "a control byte in a name" "printf '1\n' >\$'a\\nb.reference_output'" "holds a control byte"
hostile "a test and a folder of one name" "mkdir a && printf '1\n' >a.reference_output && printf '1\n' >a/b.reference_output" \
  "would be a program and a folder"
hostile "a FIFO" "mkfifo f.reference_output" "is not a regular file"
hostile "an exit line out of range" "printf '1\nexit 300\n' >x.reference_output" "is no exit status (0 to 255)"
hostile "a contract past 64 MiB" "truncate -s 65M big.reference_output" "larger than suite reads"
hostile "a FIFO for input" "printf '1\n' >x.reference_output && mkfifo x.input" "is not a regular file"
hostile "no test at all" "touch notes.txt" "holds no <name>.reference_output"
# A name with spaces is a name like any other, and breaks no report.
h=$tmp/spaced
mkdir -p "$h" "$tmp/spaced-build"
printf 'hello\n' >"$h/a name with spaces.reference_output"
script "$tmp/spaced-build/a name with spaces" 'echo hello'
"$suite" --tests "$h" --json "$tmp/spaced.json" --junit "$tmp/spaced.xml" "$tmp/spaced-build" >"$tmp/out" 2>&1 &&
  python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["tests"][0]["code"] != "PASS")' "$tmp/spaced.json" &&
  xmllint --noout "$tmp/spaced.xml" && ok "a name with spaces" || { bad "a name with spaces"; cat "$tmp/out"; }
exit $fail
