#!/usr/bin/env bash
# Whether a count of instructions holds wherever and whenever it is made,
# and what counting costs:
#   - an identical copy of the nine Release programs, in a folder whose path
#     is 40 characters longer, suite called with 100 variables more in its
#     environment, beside two busy loops: the same count to the
#     instruction, "same", in every call (goal: 20 of 20);
#   - mardune (bench/slow.c) made to execute 1% more instructions: "higher",
#     its ratio within 0.1% of the true one (counted by valgrind alone), in
#     a call and against a stored check of the original (goal: 20 of 20
#     each); --fail-on slower against that stored check exits 0 for the
#     copy and 1 for the larger one (goal: 20 of 20 each);
#   - a build in which one function does more work (tests/counted.c): that
#     function named first (goal: every call);
#   - the nine counted two at a time against a sh loop that runs the same
#     valgrind command for each, two at a time (goal: at most 1.10), and
#     -j 2 against -j 1 (goal: at least 1.6 times faster);
#   - the gcc-o0 build counted with the default settings: all nine pass,
#     none timed out;
#   - the nine Release programs against a stripped copy of them: counted
#     whole on both sides, alike, and none more or fewer.
#
#   bench/count.sh [CALLS [RUNS]]      (defaults 20 and 5)
#
# Builds the release and gcc-o0 presets first.  Exits 1 when a goal is
# missed.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
calls=${1:-20}
runs=${2:-5}
for preset in release gcc-o0; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
bin=$PWD/build/release/bin
suite=$bin/suite
programs=$("$suite" --help | sed -n 's/^Programs: //p')
valgrind=$(command -v valgrind) || { echo "bench/count.sh needs valgrind" >&2; exit 2; }
tmp=$(mktemp -d)
noise=()
trap '((${#noise[@]} == 0)) || kill "${noise[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
. bench/lib.sh

# Folders: base, its copy at a longer path, mardune 1% larger, and lokett
# replaced by tests/counted.c at two sizes, its work() 10% larger.
long=$tmp/a-folder-whose-path-is-forty-characters/longer
for d in base "$long" more work-base work-more; do
  [[ $d == /* ]] || d=$tmp/$d
  mkdir -p "$d"
  for p in $programs; do cp "$bin/$p" "$d/"; done
done
cc -O2 -DLOOPS=10000000UL bench/slow.c -o "$tmp/base/mardune"
cp "$tmp/base/mardune" "$long/mardune"
cc -O2 -DLOOPS=10100000UL bench/slow.c -o "$tmp/more/mardune"
cc -O2 -DLOOPS=1000000 tests/counted.c -o "$tmp/work-base/lokett"
cc -O2 -DLOOPS=1100000 tests/counted.c -o "$tmp/work-more/lokett"

# The count of one program as valgrind gives it alone, from main on.
alone() {
  (cd "$tmp" && "$valgrind" --tool=callgrind --callgrind-out-file="$tmp/alone.out" --log-file=/dev/null \
    --toggle-collect=main "$1" </dev/null >/dev/null 2>&1)
  sed -n 's/^summary: //p' "$tmp/alone.out"
}
true_ratio=$(awk -v a="$(alone "$tmp/base/mardune")" -v b="$(alone "$tmp/more/mardune")" 'BEGIN { print b / a }')

# The copy, beside two busy loops, with 100 variables more.
extra=()
for i in $(seq 100); do extra+=("EXTRA_$i=$(printf '%0*d' "$i" 0)"); done
for i in 1 2; do
  sh -c 'while :; do :; done' &
  noise+=($!)
done
for ((i = 0; i < calls; i++)); do
  env "${extra[@]}" "$suite" --count instructions --json "$tmp/copy$i.json" "$tmp/base" "$long" >/dev/null 2>&1 || true
done
kill "${noise[@]}"
noise=()

# The 1% larger mardune: in a call, and against a stored count of base.
"$suite" --count instructions --json "$tmp/main.json" "$tmp/base" mardune >/dev/null 2>&1 || true
copy_ok=0 more_fails=0
for ((i = 0; i < calls; i++)); do
  "$suite" --count instructions --json "$tmp/more$i.json" "$tmp/base" "$tmp/more" mardune >/dev/null 2>&1 || true
  status=0
  "$suite" --count instructions --baseline "main=$tmp/main.json" --fail-on slower --json "$tmp/stored$i.json" \
    "$tmp/more" mardune >/dev/null 2>&1 || status=$?
  ((status != 1)) || more_fails=$((more_fails + 1))
  status=0
  "$suite" --count instructions --baseline "main=$tmp/main.json" --fail-on slower "$long" mardune \
    >/dev/null 2>&1 || status=$?
  ((status != 0)) || copy_ok=$((copy_ok + 1))
  "$suite" --count instructions --json "$tmp/work$i.json" "$tmp/work-base" "$tmp/work-more" lokett \
    >/dev/null 2>&1 || true
done

python3 - "$calls" "$true_ratio" "$tmp" <<'PY' || missed=$((missed + 1))
import json, sys
calls, true, tmp = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
def load(name):
    return [json.load(open(f"{tmp}/{name}{i}.json")) for i in range(calls)]
def cmps(c, program):
    return [x for x in c["comparisons"] if x["program"] == program and x["metric"] == "instructions"]
missed = 0
def goal(what, got, need):
    global missed
    missed += got < need
    print(f"{what:<64} {f'{got} of {calls}':<22} {'met' if got >= need else 'MISSED'}")
same = 0
everywhere = {}
for c in load("copy"):
    counts = {}
    for t in c["tests"]:
        build, name = t["name"].split(" :: ")
        counts.setdefault(name, []).append(t["metrics"].get("instructions"))
        everywhere.setdefault(name, set()).add(t["metrics"].get("instructions"))
    same += all(len(set(v)) == 1 and None not in v for v in counts.values()) and \
        all(x["verdict"] == "same" and x["ratio"] == 1 for x in c["comparisons"]) and len(counts) == 9
goal("copy at a longer path, 100 more variables, busy: same, every count", same, calls)
print(f"{'  one count for each program over every call':<64} {all(len(v) == 1 for v in everywhere.values())}")
missed += not all(len(v) == 1 for v in everywhere.values())
for name, what in (("more", "in a call"), ("stored", "against a stored check")):
    found = 0
    for c in load(name):
        x = cmps(c, "mardune")
        found += len(x) == 1 and x[0]["verdict"] == "higher" and abs(x[0]["ratio"] / true - 1) <= 0.001
    goal(f"mardune 1% larger ({true:.5f}), {what}: higher, within 0.1%", found, calls)
named = sum(bool(x and x[0].get("functions") and x[0]["functions"][0]["name"] == "work")
            for x in (cmps(c, "lokett") for c in load("work")))
goal("work() 10% larger: named first", named, calls)
sys.exit(1 if missed else 0)
PY
goal "--fail-on slower against the stored count: the copy exits 0" "$copy_ok of $calls" \
  "$( ((copy_ok == calls)) && echo met || echo MISSED)"
goal "--fail-on slower against the stored count: 1% larger exits 1" "$more_fails of $calls" \
  "$( ((more_fails == calls)) && echo met || echo MISSED)"

# Cost: the nine counted two at a time, against a sh loop that runs the same
# valgrind command for each, two at a time, in a folder of its own as suite
# does; and -j 2 against -j 1.  Medians of RUNS runs taken in turn.
loop() {
  printf '%s\n' $programs | xargs -P 2 -I{} sh -c 'd=$(mktemp -d) && cd "$d" && ln -s "$1/$2" program &&
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 "$3" --tool=callgrind --callgrind-out-file=callgrind.%p \
      --log-file=valgrind.%p --toggle-collect=main ./program </dev/null >/dev/null 2>&1; cd / && rm -rf "$d"' \
    sh "$bin" {} "$valgrind"
}
a=() b=() c=()
for ((i = 0; i < runs; i++)); do
  a+=("$(us loop)")
  b+=("$(us "$suite" --count instructions -j 2)")
  c+=("$(us "$suite" --count instructions -j 1)")
done
ma=$(median "${a[@]}") mb=$(median "${b[@]}") mc=$(median "${c[@]}")
r=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.3f", b / a }')
goal "the nine, -j 2, over a sh loop two at a time ($((ma / 1000)) ms)" "$r ($((mb / 1000)) ms)" \
  "$(awk -v r="$r" 'BEGIN { print (r <= 1.10 ? "met" : "MISSED") " (<= 1.10)" }')"
r=$(awk -v b="$mb" -v c="$mc" 'BEGIN { printf "%.2f", c / b }')
goal "the nine, -j 1 over -j 2 ($((mc / 1000)) ms)" "$r" \
  "$(awk -v r="$r" 'BEGIN { print (r >= 1.6 ? "met" : "MISSED") " (>= 1.6)" }')"

# The gcc-o0 build with the default settings.
status=0
"$suite" --count instructions --json "$tmp/o0.json" "$PWD/build/gcc-o0/bin" >"$tmp/o0.out" 2>&1 || status=$?
passed=$(python3 -c 'import json, sys; print(sum(t["code"] == "PASS" for t in json.load(open(sys.argv[1]))["tests"]))' \
  "$tmp/o0.json")
goal "gcc-o0 counted with the defaults: passed (exit $status)" "$passed of 9" \
  "$( ((passed == 9 && status == 0)) && echo met || echo MISSED)"
grep -E '^ *(mardune|counting)' "$tmp/o0.out" || true

# The nine against a stripped copy: a build without main is counted whole,
# and so then is the other, so that the two are compared alike.
mkdir -p "$tmp/stripped"
for p in $programs; do strip -o "$tmp/stripped/$p" "$bin/$p"; done
"$suite" --count instructions --json "$tmp/strip.json" "$bin" "$tmp/stripped" >"$tmp/strip.out" 2>&1 || true
alike=$(python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(sum(t.get("counted_from") == "start" for t in r["tests"]) // 2 if not any(c["verdict"] in ("higher", "lower") for c in r["comparisons"]) else 0)' \
  "$tmp/strip.json")
goal "the nine against a stripped copy: whole on both sides, none more or fewer" "$alike of 9" \
  "$( ((alike == 9)) && echo met || echo MISSED)"
grep -E '^counting' -A1 "$tmp/strip.out" || true
exit $((missed > 0))
