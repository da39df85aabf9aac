# suite_cross.sh SUITE COUNTED_SOURCE HOST_COUNTED
# Programs for another processor: built here with Debian's cross compilers
# (linked statically), found by their ELF headers and run under QEMU without
# --runner, their targets and emulators said; counted exactly by suite's
# plugin, the same wherever they sit and whatever suite's environment, a 1%
# larger copy found higher by its true ratio (known to the instruction:
# the two differ by a whole number of instructions a loop), the function
# that grew named; a stripped one counted whole on both sides; builds of two
# processors never compared but where asked, and read back from a stored
# check each against its own processor's; a folder that mixes them
# refused; a missing emulator named with its package; --counter qemu for
# this machine's programs the same on every call, never compared with
# valgrind's count; --cpu recorded.
set -u
suite=$1 source=$2 host_counted=$3
here=$(dirname "$0")
. "$here/need.sh"
need qemu-riscv64 qemu-aarch64 qemu-x86_64 riscv64-linux-gnu-gcc aarch64-linux-gnu-gcc python3 xmllint
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp/t
mkdir "$TMPDIR"
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

# The counted program in lokett's place, for each processor; for riscv64
# also 1% larger, in a folder 40 characters longer, and stripped.
long=$tmp/a-folder-whose-path-is-forty-characters/longer
mkdir -p "$tmp/rv" "$tmp/more" "$long" "$tmp/stripped" "$tmp/arm" "$tmp/x86" "$tmp/mixed"
build() { "$1-linux-gnu-gcc" -O2 -static -DLOOPS="$2" -o "$3" "$source" || bad "cannot build $3"; }
build riscv64 100000 "$tmp/rv/lokett"
build riscv64 101000 "$tmp/more/lokett"
build aarch64 100000 "$tmp/arm/lokett"
cp "$tmp/rv/lokett" "$long/lokett"
riscv64-linux-gnu-strip -o "$tmp/stripped/lokett" "$tmp/rv/lokett"
cp "$host_counted" "$tmp/x86/lokett"

# Run without --runner: each build's target and emulator said, all pass,
# and times of two processors never compared.
"$suite" --repeat 2 --json "$tmp/run.json" --junit "$tmp/run.xml" "$tmp/rv" "$tmp/arm" "$tmp/x86" lokett \
  >"$tmp/run.out" 2>"$tmp/run.err"
status=$?
python3 - "$tmp/run.json" <<'PY' && ((status == 0)) && [[ ! -s $tmp/run.err ]] &&
import json, sys
r = json.load(open(sys.argv[1]))
b = {x["label"]: x for x in r["builds"]}
sys.exit(not (b["rv"]["target"] == "riscv64" and b["rv"]["emulator"].startswith("qemu-riscv64 ") and
              b["arm"]["target"] == "aarch64" and b["arm"]["emulator"].startswith("qemu-aarch64 ") and
              b["x86"]["target"] == "x86_64" and b["x86"]["emulator"] is None and
              all(x["reference"] for x in r["builds"]) and
              all(t["code"] == "PASS" for t in r["tests"]) and len(r["tests"]) == 3 and
              not r["comparisons"]))
PY
  xmllint --noout --schema "$here/junit.xsd" "$tmp/run.xml" &&
  tr -s '\n ' '  ' <"$tmp/run.out" | grep -q 'for RISC-V (64-bit) under qemu-riscv64 .*each processor.s builds are compared with its own reference' &&
  ok "found and run under QEMU without --runner, each target said, nothing compared across processors" ||
  { bad "run under QEMU: exit $status"; cat "$tmp/run.out" "$tmp/run.err"; }

# Counted: the same count wherever it sits, whatever suite's environment
# and wherever suite is; 1% more found higher by the true ratio, the
# function named.
extra=()
for i in $(seq 100); do extra+=("EXTRA_$i=$(printf '%0*d' "$i" 0)"); done
# suite copied elsewhere carries its plugin with it.
mkdir "$tmp/elsewhere"
cp "$suite" "$tmp/elsewhere/suite"
"$tmp/elsewhere/suite" --count instructions --json "$tmp/alone.json" "$tmp/rv" lokett >/dev/null 2>&1
env "${extra[@]}" "$suite" --count instructions --json "$tmp/count.json" "$tmp/rv" "$long" "$tmp/more" lokett \
  >"$tmp/count.out" 2>"$tmp/count.err"
status=$?
python3 - "$tmp/alone.json" "$tmp/count.json" <<'PY' && ((status == 0)) &&
import json, sys
alone, r = (json.load(open(p)) for p in sys.argv[1:])
counts = {t["name"].split(" :: ")[0]: t["metrics"]["instructions"] for t in r["tests"]}
labels = [b["label"] for b in r["builds"]]
base, copy, more = (counts[l] for l in labels)
cmp = {c["build"]: c for c in r["comparisons"] if c["metric"] == "instructions"}
count = r["builds"][0]["count"]
errors = []
if not (base == copy == alone["tests"][0]["metrics"]["instructions"]):
    errors.append(f"counts move: {counts}")
# 1000 more turns of the loop: a whole number of instructions each.
if (more - base) % 1000 or not 3 <= (more - base) // 1000 <= 12:
    errors.append(f"not 1000 turns more: {base}, {more}")
c = cmp[labels[2]]
if c["verdict"] != "higher" or abs(c["ratio"] / (more / base) - 1) > 1e-5 or c["functions"][0]["name"] != "work":
    errors.append(f"the 1% copy: {c}")
if cmp[labels[1]]["verdict"] != "same" or cmp[labels[1]]["ratio"] != 1:
    errors.append(f"the copy: {cmp[labels[1]]}")
if not (count["counter"].startswith("qemu-riscv64 ") and count["tool"] == "suite-count 1" and
        count["processor"] == "QEMU's default model" and r["suite"]["count"] == count):
    errors.append(f"conditions: {count}")
if any(t["counted_from"] != "main" for t in r["tests"]):
    errors.append("not counted from main")
print("\n".join(errors))
sys.exit(bool(errors))
PY
  tr -s '\n ' '  ' <"$tmp/count.out" | grep -q "qemu-riscv64 [^ ]* with suite's plugin, from main on" &&
  ok "the guest's count: the same in a longer folder, a larger environment and from a copy of suite, 1% more found, work named" ||
  { bad "counting under QEMU: exit $status"; cat "$tmp/count.out" "$tmp/count.err"; }

# Stripped beside unstripped: both whole, compared, and said so.
"$suite" --count instructions --json "$tmp/stripped.json" "$tmp/rv" "$tmp/stripped" lokett >"$tmp/stripped.out" 2>&1
python3 - "$tmp/stripped.json" <<'PY' &&
import json, sys
r = json.load(open(sys.argv[1]))
c = [c for c in r["comparisons"] if c["metric"] == "instructions"]
sys.exit(not (all(t["counted_from"] == "start" for t in r["tests"]) and len(c) == 1 and c[0]["verdict"] == "same"))
PY
  tr -s '\n ' '  ' <"$tmp/stripped.out" | grep -q "each program whole, for want of a main" &&
  ok "a stripped build: both counted whole, compared, and said so" ||
  { bad "stripped"; cat "$tmp/stripped.out"; }

# Three processors counted in one call: each by its own counter, none
# compared with another, unless asked, and then with the caveat.
"$suite" --count instructions --json "$tmp/three.json" "$tmp/rv" "$tmp/arm" "$tmp/x86" lokett >"$tmp/three.out" 2>&1
status=$?
"$suite" --count instructions --across-processors --json "$tmp/across.json" "$tmp/rv" "$tmp/arm" lokett \
  >"$tmp/across.out" 2>&1
python3 - "$tmp/three.json" "$tmp/across.json" <<'PY' && ((status == 0)) &&
import json, sys
three, across = (json.load(open(p)) for p in sys.argv[1:])
counters = [b["count"]["counter"].split()[0] for b in three["builds"]]
c = [c for c in across["comparisons"] if c["metric"] == "instructions"]
sys.exit(counters[:2] != ["qemu-riscv64", "qemu-aarch64"] or not counters[2].startswith("valgrind-")
         or three["comparisons"] or len(c) != 1 or c[0]["reference"] != "rv" or c[0]["verdict"] == "not-compared")
PY
  tr -s '\n ' '  ' <"$tmp/across.out" | grep -q "compared across processors, as asked, though their instruction sets differ" &&
  ok "three processors: each its own counter, compared only when asked, with the caveat" ||
  { bad "three processors: exit $status"; cat "$tmp/three.out" "$tmp/across.out"; }

# Stored, the three read back each with its own processor and counter:
# each build compared with its processor's stored build, and the same.
"$suite" --count instructions --baseline "main=$tmp/three.json" --fail-on slower,not-compared \
  --json "$tmp/again.json" "$tmp/rv" "$tmp/arm" "$tmp/x86" lokett >"$tmp/again.out" 2>&1
status=$?
python3 - "$tmp/again.json" <<'PY' && ((status == 0)) &&
import json, sys
r = json.load(open(sys.argv[1]))
c = {x["build"]: x for x in r["comparisons"] if x["metric"] == "instructions"}
sys.exit(not ({b: x["reference"] for b, x in c.items()} == {"rv": "main/rv", "arm": "main/arm", "x86": "main/x86"}
              and all(x["verdict"] == "same" and x["ratio"] == 1 for x in c.values())
              and [b["target"] for b in r["builds"][:3]] == ["riscv64", "aarch64", "x86_64"]
              and not [d for d in r["differences"] if d["what"] == "counter"]))
PY
  "$suite" --count instructions --baseline "main=$tmp/three.json" --json "$tmp/x86only.json" "$tmp/x86" lokett \
    >/dev/null 2>&1 &&
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); sys.exit(any(d["what"] == "counter" for d in r["differences"]))' \
    "$tmp/x86only.json" &&
  ok "three processors stored and read back: each against its own, the same, and the gate passes" ||
  { bad "three processors against a stored check: exit $status"; cat "$tmp/again.out"; }

# Linked dynamically, with Debian's C library for riscv64 found where the
# cross compiler installed it: run and counted as a static one is.
mkdir "$tmp/dynamic"
riscv64-linux-gnu-gcc -O2 -DLOOPS=100000 -o "$tmp/dynamic/lokett" "$source"
"$suite" --count instructions "$tmp/dynamic" lokett >"$tmp/dynamic.out" 2>&1 &&
  grep -q '^  lokett  *[0-9,]*  *passed$' "$tmp/dynamic.out" &&
  ok "a riscv64 program linked dynamically: run and counted" || { bad "linked dynamically"; cat "$tmp/dynamic.out"; }
# Its C library nowhere QEMU looks: suite's failure to run it, no program's.
QEMU_LD_PREFIX=$tmp/nothing-here "$suite" --junit "$tmp/noloader.xml" "$tmp/dynamic" lokett >"$tmp/noloader.out" 2>&1
status=$?
((status == 2)) && grep -q "not measured: qemu-riscv64 cannot load it: it is linked dynamically, and its loader /lib/ld-linux-riscv64-lp64d.so.1 is not under $tmp/nothing-here; install its C library (Debian's libc6-riscv64-cross)" "$tmp/noloader.out" &&
  grep -q '<error type="not-measured"' "$tmp/noloader.xml" &&
  ok "its loader nowhere QEMU looks: not measured, said why, exit 2" || { bad "no loader: exit $status"; cat "$tmp/noloader.out"; }

# A folder that mixes processors is refused; a missing emulator is named
# with its package.
cp "$tmp/rv/lokett" "$tmp/mixed/lokett"
cp "$tmp/arm/lokett" "$tmp/mixed/zarvin"
"$suite" "$tmp/mixed" lokett zarvin >"$tmp/mixed.out" 2>"$tmp/mixed.err"
status=$?
((status == 2)) && [[ ! -s $tmp/mixed.out ]] && grep -q "mixes programs for two processors: lokett is for RISC-V (64-bit), zarvin for AArch64" "$tmp/mixed.err" &&
  ok "a folder of two processors' programs: refused, exit 2" || { bad "mixed: exit $status"; cat "$tmp/mixed.err"; }
mkdir "$tmp/nothing"
PATH=$tmp/nothing "$suite" "$tmp/rv" lokett >"$tmp/noqemu.out" 2>"$tmp/noqemu.err"
status=$?
((status == 2)) && grep -q "qemu-riscv64, which is not on PATH (Debian's package qemu-user)" "$tmp/noqemu.err" &&
  ok "no emulator: exit 2, and the package to install" || { bad "no emulator: exit $status"; cat "$tmp/noqemu.err"; }

# This machine's program under --counter qemu: the same on every call, and
# never compared with valgrind's count; --cpu recorded, and another model's
# count not compared with the default's.
for i in 1 2 3; do
  "$suite" --count instructions --counter qemu --json "$tmp/q$i.json" "$tmp/x86" lokett >/dev/null 2>&1
done
"$suite" --count instructions --json "$tmp/vg.json" "$tmp/x86" lokett >/dev/null 2>&1
"$suite" --count instructions --counter qemu --baseline "vg=$tmp/vg.json" --json "$tmp/qvg.json" "$tmp/x86" lokett \
  >"$tmp/qvg.out" 2>&1
"$suite" --count instructions --cpu rv64,zba=true,zbb=true --baseline "default=$tmp/alone.json" --json "$tmp/cpu.json" \
  "$tmp/rv" lokett >"$tmp/cpu.out" 2>&1
python3 - "$tmp"/q{1,2,3}.json "$tmp/qvg.json" "$tmp/cpu.json" <<'PY' &&
import json, sys
q = [json.load(open(p)) for p in sys.argv[1:4]]
qvg, cpu = (json.load(open(p)) for p in sys.argv[4:])
counts = {r["tests"][0]["metrics"]["instructions"] for r in q}
c = [c for c in qvg["comparisons"] if c["metric"] == "instructions"]
d = [c for c in cpu["comparisons"] if c["metric"] == "instructions"]
sys.exit(not (len(counts) == 1 and q[0]["builds"][0]["count"]["counter"].startswith("qemu-x86_64 ") and
              c and c[0]["verdict"] == "not-compared" and "other conditions" in c[0]["why"] and
              cpu["builds"][1]["count"]["processor"] == "-cpu rv64,zba=true,zbb=true" and
              d and d[0]["verdict"] == "not-compared"))
PY
  ok "--counter qemu: the same on every call, never compared with valgrind's; --cpu recorded" ||
  { bad "--counter qemu or --cpu"; cat "$tmp/qvg.out" "$tmp/cpu.out"; }
"$suite" --cpu rv64 "$tmp/x86" lokett >/dev/null 2>"$tmp/cpu.err"
(($? == 2)) && grep -q "no build here runs under QEMU" "$tmp/cpu.err" && ok "--cpu without QEMU: refused" ||
  bad "--cpu without QEMU: $(cat "$tmp/cpu.err")"

[[ -z $(ls -A "$TMPDIR") ]] && ok "nothing left in the temporary folder" || { bad "left: $(ls -A "$TMPDIR")"; }
exit $fail
