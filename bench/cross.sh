#!/usr/bin/env bash
# Builds for other processors, run and counted under QEMU:
#   - the nine for riscv64 and aarch64 (the presets), found and run without
#     --runner: all pass (goal: 9 of 9 each);
#   - a riscv64 copy of the nine and of mardune (bench/slow.c) in a folder
#     whose path is 40 characters longer, suite called with 100 variables
#     more: the same guest count to the instruction (goal: 20 of 20 calls);
#   - the riscv64 mardune made to execute 1% more instructions: "higher",
#     its ratio within 0.1% of the ratio counted another way, and main
#     named first (goal: 20 of 20).  The other way: QEMU single-stepping
#     two small variants, one log line an instruction, gives the loop's
#     cost and the rest, from which the two programs' counts follow;
#   - counting cost: the nine and mardune of riscv64 counted, -j 2, against
#     a sh loop that runs each under QEMU with the plugin, two at a time
#     (goal: at most 1.25);
#   - the x86-64 -O0 mardune, --counter qemu against --counter valgrind
#     (goal: at most 0.2 of the time), and the same count in every call
#     (goal: 20 of 20);
#   - an -O0 riscv64 mardune built by hand with the cross compiler, counted
#     with the defaults: passes, within the default time limit;
#   - a stripped riscv64 build beside the preset's: counted whole on both
#     sides, compared, and said so.
#
#   bench/cross.sh [CALLS [RUNS]]      (defaults 20 and 5)
#
# Builds the release, gcc-o0, riscv64 and aarch64 presets first.  Exits 1
# when a goal is missed.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
calls=${1:-20}
runs=${2:-5}
for preset in release gcc-o0 riscv64 aarch64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
suite=$PWD/build/release/bin/suite
programs=$("$suite" --help | sed -n 's/^Programs: //p')
plugin=$PWD/build/release/src/count/suite-count.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. bench/lib.sh

# The presets' nine, run as a user would.
for arch in riscv64 aarch64; do
  status=0
  "$suite" --json "$tmp/$arch.json" "build/$arch/bin" >/dev/null 2>&1 || status=$?
  passed=$(python3 -c 'import json, sys; print(sum(t["code"] == "PASS" for t in json.load(open(sys.argv[1]))["tests"]))' \
    "$tmp/$arch.json")
  goal "the nine for $arch, without --runner: passed (exit $status)" "$passed of 9" \
    "$( ((passed == 9 && status == 0)) && echo met || echo MISSED)"
done

# Folders: base (the nine and mardune of riscv64), its copy at a longer
# path, mardune 1% larger, and a stripped copy.
long=$tmp/a-folder-whose-path-is-forty-characters/longer
for d in base "$long" more stripped; do
  [[ $d == /* ]] || d=$tmp/$d
  mkdir -p "$d"
  for p in $programs; do cp "build/riscv64/bin/$p" "$d/"; done
done
rv() { riscv64-linux-gnu-gcc -O2 -static -DLOOPS="$1" bench/slow.c -o "$2"; }
rv 10000000UL "$tmp/base/mardune"
cp "$tmp/base/mardune" "$long/mardune"
rv 10100000UL "$tmp/more/mardune"
for p in $programs; do riscv64-linux-gnu-strip -o "$tmp/stripped/$p" "build/riscv64/bin/$p"; done

# The other way: the whole process single-stepped at two small sizes, and
# the plugin's whole count of each, which must agree to the instruction;
# then the big ones' counts follow from a + k * LOOPS.
stepped() {
  rv "$1" "$tmp/step"
  (cd "$tmp" && env -i qemu-riscv64 -singlestep -d nochain,exec -D "$tmp/step.log" ./step </dev/null | cat >/dev/null)
  grep -c '^Trace' "$tmp/step.log"
  rm -f "$tmp/step.log"
}
whole() {
  (cd "$tmp" && env -i qemu-riscv64 -plugin "$plugin,out=$tmp/whole.count" ./step </dev/null | cat >/dev/null)
  sed -n 's/^total //p' "$tmp/whole.count"
}
s1=$(stepped 10000UL) w1=$(whole)
s2=$(stepped 11000UL) w2=$(whole)
goal "single-stepped and counted whole, two small mardunes: equal" "$s1 $w1, $s2 $w2" \
  "$( ((s1 == w1 && s2 == w2)) && echo met || echo MISSED)"
# k instructions a step of the loop; the ratio of the big ones' counts.
true_ratio=$(awk -v s1="$s1" -v s2="$s2" 'BEGIN { k = (s2 - s1) / 1000; a = s1 - k * 10000;
  printf "%.9f", (a + k * 10100000) / (a + k * 10000000) }')

extra=()
for i in $(seq 100); do extra+=("EXTRA_$i=$(printf '%0*d' "$i" 0)"); done
for ((i = 0; i < calls; i++)); do
  env "${extra[@]}" "$suite" --count instructions --json "$tmp/copy$i.json" "$tmp/base" "$long" >/dev/null 2>&1 || true
  "$suite" --count instructions --json "$tmp/more$i.json" "$tmp/base" "$tmp/more" mardune >/dev/null 2>&1 || true
done
python3 - "$calls" "$true_ratio" "$tmp" <<'PY' || missed=$((missed + 1))
import json, sys
calls, true, tmp = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
def load(name):
    return [json.load(open(f"{tmp}/{name}{i}.json")) for i in range(calls)]
missed = 0
def goal(what, got, need):
    global missed
    missed += got < need
    print(f"{what:<64} {f'{got} of {calls}':<22} {'met' if got >= need else 'MISSED'}")
same, everywhere = 0, {}
for c in load("copy"):
    counts = {}
    for t in c["tests"]:
        counts.setdefault(t["name"].split(" :: ")[1], []).append(t["metrics"].get("instructions"))
        everywhere.setdefault(t["name"].split(" :: ")[1], set()).add(t["metrics"].get("instructions"))
    same += len(counts) == 9 and all(len(set(v)) == 1 and None not in v for v in counts.values())
goal("riscv64 copy, longer path, 100 more variables: the same counts", same, calls)
missed += not all(len(v) == 1 for v in everywhere.values())
found = 0
for c in load("more"):
    x = [x for x in c["comparisons"] if x["metric"] == "instructions"]
    found += (len(x) == 1 and x[0]["verdict"] == "higher" and abs(x[0]["ratio"] / true - 1) <= 0.001
              and x[0]["functions"][0]["name"] == "main")
goal(f"riscv64 mardune 1% larger ({true:.5f}): higher, within 0.1%, main named", found, calls)
sys.exit(1 if missed else 0)
PY

# Cost: counted by suite, -j 2, against a sh loop that runs the same QEMU
# command for each program, two at a time, in a folder of its own.
loop() {
  printf '%s\n' $programs mardune | xargs -P 2 -I{} sh -c 'd=$(mktemp -d) && cd "$d" && ln -s "$1/$2" program &&
    env -i qemu-riscv64 -plugin "$3,out=count.%p,from=main" ./program </dev/null >/dev/null 2>&1; cd / && rm -rf "$d"' \
    sh "$tmp/base" {} "$plugin"
}
row "riscv64 counted, over a loop" 1.25 "$runs" "sh loop -P 2" "suite --count -j 2" loop -- \
  "$suite" --count instructions -j 2 "$tmp/base"

# The x86-64 -O0 mardune: QEMU's counter against valgrind's, and QEMU's the
# same in every call.
o0=$PWD/build/gcc-o0/bin
row "-O0 mardune, qemu over valgrind" 0.2 3 "--counter valgrind" "--counter qemu" \
  "$suite" --count instructions "$o0" mardune -- "$suite" --count instructions --counter qemu "$o0" mardune
counts=$(for ((i = 0; i < calls; i++)); do
  "$suite" --count instructions --counter qemu --json "$tmp/q.json" "$o0" mardune >/dev/null 2>&1 || true
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["tests"][0]["metrics"].get("instructions"))' "$tmp/q.json"
done | sort -u)
goal "-O0 mardune under --counter qemu: one count over $calls calls" "$counts" \
  "$( [[ $(wc -l <<<"$counts") == 1 && $counts != None ]] && echo met || echo MISSED)"

# An -O0 riscv64 mardune, built by hand, counted with the defaults.
mkdir -p "$tmp/o0"
riscv64-linux-gnu-g++ -std=c++20 -O0 -static -Isrc/io programs/mardune.cpp src/io/io.cpp -o "$tmp/o0/mardune"
status=0
t0=${EPOCHREALTIME/./}
"$suite" --count instructions --json "$tmp/o0.json" "$tmp/o0" mardune >"$tmp/o0.out" 2>&1 || status=$?
t=$(((${EPOCHREALTIME/./} - t0) / 1000))
goal "-O0 riscv64 mardune counted with the defaults (exit $status, $t ms)" \
  "$(python3 -c 'import json, sys; t = json.load(open(sys.argv[1]))["tests"][0]; print(t["code"], t["metrics"].get("instructions"))' "$tmp/o0.json")" \
  "$( ((status == 0)) && echo met || echo MISSED)"

# Stripped beside the preset's: whole on both sides, none more or fewer.
"$suite" --count instructions --json "$tmp/strip.json" "build/riscv64/bin" "$tmp/stripped" >"$tmp/strip.out" 2>&1 || true
alike=$(python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); c = [c for c in r["comparisons"] if c["metric"] == "instructions"]; print(sum(t.get("counted_from") == "start" for t in r["tests"]) // 2 if len(c) == 9 and all(x["verdict"] == "same" for x in c) else 0)' \
  "$tmp/strip.json")
goal "riscv64 against a stripped copy: whole on both sides, the same" "$alike of 9" \
  "$( ((alike == 9)) && echo met || echo MISSED)"
grep -E '^counting' -A1 "$tmp/strip.out" || true
exit $((missed > 0))
