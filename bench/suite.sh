#!/usr/bin/env bash
# What suite costs over the nine Release programs, and whether it tells real
# differences from noise:
#   - suite -j 1 against a plain sh loop that runs the same nine with
#     standard input from /dev/null and their output to /dev/null
#     (goal: at most 1.10), and the same with --repeat 20 against twenty
#     such loops (goal: at most 1.10);
#   - one call over five build folders against five calls, one a folder
#     (goal: at most 1.0);
#   - the nine under valgrind's memcheck with the default jobs against -j 1
#     (goal: at most 0.6 on two processors);
#   - the verdicts of CHECKS checks of four builds (base, an identical copy,
#     and mardune made 10% and 30% slower with bench/slow.c) at --repeat 10,
#     20 and auto, quiet and beside two busy loops that come and go
#     (bench/noise.c): false verdicts, slowdowns found, the copy's ratio,
#     rounds run, and comparisons shown the same (bench/verdicts.py);
#     and across calls: base and s30 against a check of base that an
#     earlier call stored, quiet and noisy alike.  These checks set the
#     digests aside (--compare-same-code), so that the copy and the
#     unchanged programs are tested as if their code differed: that is
#     what the statistics are held to.  Across calls, base is also read
#     as suite reads it by default, against that stored check: every time
#     comparison the same code (goal: 20 of 20); and on the runs of the
#     --repeat 20 rows, how far each candidate estimate of wall and CPU
#     time puts identical builds apart (bench/estimators.py);
#   - reading a stored check of five builds, nine programs and 1000 runs a
#     cell, against Python's json.load (goal: at most 100 ms, and at most
#     three times the file's size in memory; bench/reading.py), and one
#     live run of the nine compared with it (goal: at most 2 s; one
#     program, 0.5 s).
# Each ratio is of medians over runs taken in turn, so that both sides see
# the same machine; the ratio of the fastest runs stands beside it.
#
#   bench/suite.sh [RUNS [MEMCHECK_RUNS [CHECKS]]]      (defaults 60, 9 and 20)
#
# ROWS in the environment picks rows: any of cost, 10, 20, auto and across
# (default: all of them).  Counting instructions has its own, bench/count.sh.
#
# Builds the release preset first.  Exits 1 when a goal is missed.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
runs=${1:-60}
memcheck_runs=${2:-9}
checks=${3:-20}
rows=" ${ROWS:-cost 10 20 auto across} "
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$PWD/build/release/bin
suite=$bin/suite
programs=$("$suite" --help | sed -n 's/^Programs: //p')
memcheck="valgrind -q --error-exitcode=1 --leak-check=full"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. bench/lib.sh

# loop ROUNDS: the nine programs, ROUNDS times over, from sh.
loop() { sh -c 'for r in $(seq "$3"); do for p in $2; do "$1/$p" </dev/null >/dev/null 2>&1; done; done' sh "$bin" "$programs" "$1"; }
# calls DIR...: suite once for each folder.
calls() { local d; for d; do "$suite" "$d"; done; }

# Five build folders: the release build and four copies of it.
folders=("$bin")
for i in 2 3 4 5; do
  mkdir -p "$tmp/build$i" && cp -r "$bin" "$tmp/build$i/bin"
  folders+=("$tmp/build$i/bin")
done

if [[ $rows == *" cost "* ]]; then
row_header
row "start-up and checking" 1.10 "$runs" "sh loop" "suite -j 1" loop 1 -- "$suite" -j 1
row "20 runs each" 1.10 $((runs / 4)) "20 sh loops" "suite -j 1 --repeat 20" loop 20 -- "$suite" -j 1 --repeat 20
row "five builds" 1.0 $((runs / 2)) "five calls" "one call" calls "${folders[@]}" -- "$suite" --repeat 1 "${folders[@]}"
row "memcheck, default jobs ($(nproc))" 0.6 "$memcheck_runs" "suite -j 1" "suite" \
  "$suite" -j 1 --timeout 300 --runner "$memcheck" -- "$suite" --timeout 300 --runner "$memcheck"
# Reading a stored check of the five builds grown to 1000 runs a cell,
# against Python's json.load of the same file (bench/reading.py).
"$suite" --repeat 2 --json "$tmp/five.json" "${folders[@]}" >/dev/null 2>&1 || true
python3 bench/reading.py "$tmp/five.json" 1000 9 "$PWD/build/release/bench/read_stored" || missed=$((missed + 1))
# Today's build compared with that stored check: 108 comparisons of 1000
# runs a side, and the 12 of one program (medians of five calls).
compare_big() {
  local goal=$1 name=$2 t=() i
  shift 2
  for ((i = 0; i < 5; i++)); do t+=("$(us "$suite" --repeat 1 --baseline "$tmp/five-big.json" "$bin" "$@")"); done
  awk -v name="$name" -v m="$(median "${t[@]}")" -v least="$(least "${t[@]}")" -v goal="$goal" 'BEGIN {
    printf "%-30s %-22s %12s   %-22s %9.1f ms   %6s   %6s   %5s  %s\n", name, "", "", "suite --baseline", m / 1000, "", "",
      "<= " goal " s", (m <= goal * 1e6 ? "met" : "MISSED") " (5 calls; least " least / 1000 " ms)"
    exit !(m <= goal * 1e6)
  }' || missed=$((missed + 1))
}
compare_big 2 "a 5x9x1000 check, nine"
compare_big 0.5 "a 5x9x1000 check, mardune" mardune
fi

# The verdicts.  Four folders of the Release programs in which mardune is
# bench/slow.c: base, an identical copy, and one about 10% (s10) and one 30%
# (s30) slower.  CHECKS checks of the four at --repeat 10, 20 and auto, each
# set once on a quiet machine and once beside two busy loops that start and
# stop every few milliseconds (bench/noise.c); bench/verdicts.py counts what
# they said against the goals.
for b in base copy s10 s30; do
  mkdir -p "$tmp/$b"
  for p in $programs; do cp "$bin/$p" "$tmp/$b/"; done
done
cc -O2 -DLOOPS=100000000UL bench/slow.c -o "$tmp/base/mardune"
cp "$tmp/base/mardune" "$tmp/copy/mardune"
cc -O2 -DLOOPS=110000000UL bench/slow.c -o "$tmp/s10/mardune"
cc -O2 -DLOOPS=130000000UL bench/slow.c -o "$tmp/s30/mardune"
noise=$PWD/build/release/bench/noise
echo
printf '%-22s %-52s %12s   %s\n' row what got goal
for repeat in 10 20 auto across; do
  [[ $rows == *" $repeat "* ]] || continue
  for interference in quiet noisy; do
    files=()
    same=()
    noisy=()
    if [[ $interference == noisy ]]; then
      "$noise" 1 & noisy+=($!)
      "$noise" 2 & noisy+=($!)
    fi
    for ((i = 0; i < checks; i++)); do
      if [[ $repeat == across ]]; then
        # A check of base stored by one call, then base and s30 against it.
        "$suite" --repeat 20 --json "$tmp/main$i.json" "$tmp/base" >/dev/null 2>&1 || true
        "$suite" --compare-same-code --baseline "main=$tmp/main$i.json" --json "$tmp/v$i.json" "$tmp/base" "$tmp/s30" \
          >/dev/null 2>&1 || true
        "$suite" --baseline "main=$tmp/main$i.json" --json "$tmp/same$i.json" "$tmp/base" >/dev/null 2>&1 || true
        same+=("$tmp/same$i.json")
      else
        "$suite" --compare-same-code --repeat "$repeat" --json "$tmp/v$i.json" "$tmp/base" "$tmp/copy" "$tmp/s10" \
          "$tmp/s30" >/dev/null 2>&1 || true
      fi
      files+=("$tmp/v$i.json")
    done
    ((${#noisy[@]} == 0)) || kill "${noisy[@]}"
    wait 2>/dev/null
    what="--repeat $repeat"
    [[ $repeat != across ]] || what="across calls"
    python3 bench/verdicts.py "$what, $interference" "${files[@]}" ${same[@]+--same "${same[@]}"} ||
      missed=$((missed + 1))
    # How far each candidate estimate puts identical builds apart, on the
    # same runs (10 a side), within a call and across two.
    [[ $repeat != 20 ]] || python3 bench/estimators.py 10 "${files[@]}"
  done
done
exit $((missed > 0))
