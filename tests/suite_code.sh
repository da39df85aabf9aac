# suite_code.sh SUITE CC OBJCOPY READELF SOURCE
# Code size and identical code: one source built again in a folder of
# another name with -g, stripped of .comment, or with another build id is
# the same code, whose times and memory read "same code" within a call and
# against a stored check; one instruction changed is other code; -O0
# against -O2 is larger by what the executable sections hold, as readelf
# counts them, in every report.
set -u
suite=$1 cc=$2 objcopy=$3 readelf=$4 source=$5
here=$(dirname "$0")
. "$here/need.sh"
need python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

build() { # FOLDER FLAGS...: lokett from the source
  mkdir -p "$tmp/$1"
  local to=$tmp/$1/lokett
  shift
  "$cc" -DLOOPS=1000 "$@" -o "$to" "$source" || bad "cannot build with $*"
}
build o2 -O2
build a-folder-of-another-name-g -O2 -g
build build-id -O2 -Wl,--build-id=0x0123456789abcdef0123456789abcdef01234567
build subtract -O2 -DSUBTRACT
build o0 -O0
mkdir -p "$tmp/no-comment"
"$objcopy" --remove-section .comment "$tmp/o2/lokett" "$tmp/no-comment/lokett"
cmp -s "$tmp/o2/lokett" "$tmp/a-folder-of-another-name-g/lokett" && bad "-g made the same file"

cd "$tmp" || exit 1
COLUMNS=300 "$suite" --repeat 5 --json r.json --junit r.xml --markdown r.md o2 a-folder-of-another-name-g no-comment build-id \
  subtract o0 lokett >out 2>err
status=$?
((status == 0)) && [[ ! -s err ]] || { bad "exit $status: $(cat err)"; cat out; }
# The bytes of the executable sections (flags with X), as readelf sees them.
sizes=$(for b in o2 o0; do echo "$b $("$readelf" -SW "$b/lokett" | python3 -c '
import re, sys
total = 0
for line in sys.stdin:
    m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+(\S*)", line)
    if m and "X" in m.group(7) and "A" in m.group(7):
        total += int(m.group(5), 16)
print(total)')"; done)
python3 - r.json out "$sizes" <<'PY' || fail=1
import json, sys
r = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
sizes = dict((b, int(n)) for b, n in (l.split() for l in sys.argv[3].splitlines()))
errors = []
cmp = {(c["build"], c["metric"]): c for c in r["comparisons"]}
tests = {t["name"].split(" :: ")[0]: t for t in r["tests"]}
for b in ("a-folder-of-another-name-g", "no-comment", "build-id"):
    if tests[b]["metrics"]["hash"] != tests["o2"]["metrics"]["hash"]:
        errors.append(f"{b}: another digest")
    for m in ("wall_time", "exec_time", "peak_rss_kib"):
        if cmp[(b, m)]["verdict"] != "same-code":
            errors.append(f"{b} {m}: {cmp[(b, m)]['verdict']}, not same-code")
    if cmp[(b, "code_size")]["verdict"] != "same":
        errors.append(f"{b}: code size {cmp[(b, 'code_size')]['verdict']}")
for b in ("subtract", "o0"):
    if tests[b]["metrics"]["hash"] == tests["o2"]["metrics"]["hash"]:
        errors.append(f"{b}: the digest of other code")
    if any(cmp[(b, m)]["verdict"] == "same-code" for m in ("wall_time", "exec_time", "peak_rss_kib")):
        errors.append(f"{b}: read as the same code")
if cmp[("subtract", "code_size")]["verdict"] != "same":
    errors.append("one instruction changed changed the code size")
if tests["o2"]["metrics"]["code_size"] != sizes["o2"] or tests["o0"]["metrics"]["code_size"] != sizes["o0"]:
    errors.append(f"code sizes {tests['o2']['metrics']['code_size']}, {tests['o0']['metrics']['code_size']}; readelf {sizes}")
want = "higher" if sizes["o0"] > sizes["o2"] else "lower"
if sizes["o0"] == sizes["o2"] or cmp[("o0", "code_size")]["verdict"] != want:
    errors.append(f"o0's code size: {cmp[('o0', 'code_size')]}, readelf {sizes}")
if "same code" not in text or "code size, read from each program's file, and ratio to o2" not in text:
    errors.append("the text report does not say so")
for e in errors:
    print("FAIL", e)
sys.exit(bool(errors))
PY
((fail == 0)) && ok "-g elsewhere, no .comment, another build id: same code; one instruction, -O0: other code, its size readelf's"
grep -q "same code" r.md && ok "Markdown says same code" || bad "Markdown"

# Against a stored check that holds the digest: the same code across calls.
"$suite" --repeat 5 --json stored.json o2 lokett >/dev/null 2>&1
"$suite" --repeat 5 --baseline "main=stored.json" --fail-on slower --json across.json a-folder-of-another-name-g lokett \
  >out 2>&1
status=$?
python3 -c 'import json, sys; c = [c for c in json.load(open(sys.argv[1]))["comparisons"] if c["metric"] != "code_size"]; sys.exit(not (c and all(x["verdict"] == "same-code" and x["across_calls"] for x in c)))' \
  across.json && ((status == 0)) && ok "across calls, the same code read as such" || { bad "across calls: exit $status"; cat out; }
exit $fail
