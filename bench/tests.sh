#!/usr/bin/env bash
# What a folder of a thousand tests costs, and whether its verdicts hold:
#   - 1,000 tests of a trivial program (bench/two_lines.cpp, built as the
#     nine are), one build, -j 2, against bench/spawn.c running the same
#     1,000 two at a time (goal: at most 1.10);
#   - the same 1,000 in two builds (Release and -O0), --repeat 10, -j 1,
#     statistics and reports included, against spawn running the same
#     20,000 one at a time (goal: at most 1.5), and suite's own peak memory
#     (goal: at most 64 MiB);
#   - one live run of the 1,000 against a stored check of 1,000 tests x 2
#     builds x 10 runs, over the same run alone (goal: at most 1 s more);
#   - the 1,000 in four shards, merged under one label: the verdicts of one
#     unsharded call (goal: identical);
#   - --tests programs against the nine built in: verdicts and instruction
#     counts (goal: identical);
#   - thirty builds of the nine, --repeat 10, --timeout 2, one of whose
#     mardune hangs, over the same thirty without the hang (goal: at most
#     6 s more);
#   - the page of 1,000 tests x 2 builds with every row (--show-all),
#     loaded and laid out by headless Chromium (goal: at most 2 s).
# Every 37th test's contract expects another line, so that some fail.
#
#   bench/tests.sh [RUNS]      (default 5: calls of each side, taken in turn)
#
# Builds the release and gcc-o0 presets first.  Exits 1 when a goal is missed.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --preset gcc-o0 >/dev/null
cmake --build --preset gcc-o0 --target programs two_lines >/dev/null
bin=$PWD/build/release/bin
suite=$bin/suite
spawn=$PWD/build/release/bench/spawn
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. bench/lib.sh

t=$tmp/tests a=$tmp/release b=$tmp/o0
mkdir -p "$t" "$a" "$b"
for i in $(seq -w 0 999); do
  if ((10#$i % 37 == 0)); then printf '1\n3\n' >"$t/t$i.reference_output"; else printf '1\n2\n' >"$t/t$i.reference_output"; fi
  cp build/release/bench/two_lines "$a/t$i"
  cp build/gcc-o0/bench/two_lines "$b/t$i"
done

row_header
row "1,000 tests, -j 2" 1.10 "$runs" "spawn -j 2" "suite -j 2" "$spawn" 2 1 "$a"/t* -- \
  "$suite" --tests "$t" -j 2 "$a"
row "1,000 x 2 builds, --repeat 10" 1.5 "$runs" "spawn 20,000" "suite -j 1 --repeat 10" "$spawn" 1 10 "$a"/t* "$b"/t* -- \
  "$suite" --tests "$t" -j 1 --repeat 10 "$a" "$b"
echo

# suite's peak memory over that call, and the check it stores.
# Some tests fail, so suite exits 1.
/usr/bin/time -f %M -o "$tmp/peak" "$suite" --tests "$t" -j 1 --repeat 10 --json "$tmp/big.json" --show-all \
  --html "$tmp/big.html" "$a" "$b" >/dev/null 2>&1 || true
kib=$(tail -n 1 "$tmp/peak")
goal "suite's peak memory, 1,000 x 2 builds x 10 runs" "$((kib / 1024)) MiB" \
  "$( ((kib <= 64 * 1024)) && echo met || echo MISSED) (<= 64 MiB)"

# One live run against that stored check, over the same run alone.
plain=() stored=()
for ((i = 0; i < runs; i++)); do
  plain+=("$(us "$suite" --tests "$t" -j 2 --repeat 1 "$a")")
  stored+=("$(us "$suite" --tests "$t" -j 2 --repeat 1 --baseline "main=$tmp/big.json" "$a")")
done
more=$(($(median "${stored[@]}") - $(median "${plain[@]}")))
goal "one run against a stored 1,000 x 2 x 10, more than alone" "$((more / 1000)) ms" \
  "$( ((more <= 1000000)) && echo met || echo MISSED) (<= 1 s; alone $(($(median "${plain[@]}") / 1000)) ms)"

# Four shards, merged, against one call.
"$suite" --tests "$t" -j 2 --json "$tmp/whole.json" "$a" >/dev/null 2>&1 || true
parts=()
for k in 1 2 3 4; do
  "$suite" --tests "$t" -j 2 --shard "$k/4" --json "$tmp/part$k.json" "$a" >/dev/null 2>&1 || true
  parts+=(--baseline "main=$tmp/part$k.json")
done
"$suite" --tests "$t" -j 2 --repeat 1 "${parts[@]}" --json "$tmp/merged.json" "$a" >/dev/null 2>&1 || true
same=$(python3 - "$tmp/whole.json" "$tmp/merged.json" <<'PY'
import json, sys
whole = {t["name"]: t["code"] for t in json.load(open(sys.argv[1]))["tests"]}
merged = {t["name"][len("main :: "):]: t["code"] for t in json.load(open(sys.argv[2]))["tests"]
          if t["name"].startswith("main :: ")}
print(f"{sum(merged.get(n) == c for n, c in whole.items())} of {len(whole)}, {list(whole.values()).count('FAIL')} failed")
PY
)
goal "four shards merged: the verdicts of one call" "$same" "$([[ $same == "1000 of 1000,"* ]] && echo met || echo MISSED)"

# --tests programs against the nine built in, counted.
"$suite" --count instructions --json "$tmp/nine.json" >/dev/null 2>&1 || true
"$suite" --count instructions --tests programs --json "$tmp/folder.json" >/dev/null 2>&1 || true
alike=$(python3 - "$tmp/nine.json" "$tmp/folder.json" <<'PY'
import json, sys
a, b = ({t["name"]: (t["code"], t["metrics"].get("instructions")) for t in json.load(open(p))["tests"]} for p in sys.argv[1:])
print(sum(a[n] == b.get(n) for n in a))
PY
)
goal "--tests programs: the nine's verdicts and counts" "$alike of 9" "$( ((alike == 9)) && echo met || echo MISSED)"

# Thirty builds of the nine, with and without a hanging mardune.
programs=$("$suite" --help | sed -n 's/^Programs: //p')
builds=() hung=()
for i in $(seq -w 1 30); do
  mkdir -p "$tmp/b$i" "$tmp/h$i"
  for p in $programs; do cp "$bin/$p" "$tmp/b$i/" && cp "$bin/$p" "$tmp/h$i/"; done
  builds+=("$tmp/b$i") hung+=("$tmp/h$i")
done
printf '#!/bin/sh\nexec sleep 100\n' >"$tmp/h17/mardune"
clean=() hang=()
for ((i = 0; i < runs; i++)); do
  clean+=("$(us "$suite" --repeat 10 --timeout 2 "${builds[@]}")")
  hang+=("$(us "$suite" --repeat 10 --timeout 2 "${hung[@]}")")
done
more=$(($(median "${hang[@]}") - $(median "${clean[@]}")))
goal "30 builds x 9, --repeat 10, a hang: more than none" "$((more / 1000)) ms" \
  "$( ((more <= 6000000)) && echo met || echo MISSED) (<= 6 s; none $(($(median "${clean[@]}") / 1000)) ms)"

# The page of every row, in Chromium.
if command -v chromium >/dev/null; then
  seconds=()
  for ((i = 0; i < runs; i++)); do seconds+=("$(python3 tests/page.py --time "$tmp/big.html")"); done
  s=$(median "${seconds[@]}")
  goal "the page of 1,000 x 2 ($(($(stat -c %s "$tmp/big.html") / 1024)) KiB), loaded and laid out" "$s s" \
    "$(awk -v s="$s" 'BEGIN { print (s <= 2 ? "met" : "MISSED") " (<= 2 s)" }')"
fi
exit $((missed > 0))
