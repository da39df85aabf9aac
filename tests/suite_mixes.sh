# suite_mixes.sh SUITE COUNTED COUNTED_MORE COUNTED_ASAN
# Every report of every mix a CI meets reads back with its reader: a timed
# or a counting call; no stored check, a timed one, a counted one, or both;
# a build that passes, or one that fails (a wrong output) and that valgrind
# cannot run (AddressSanitizer); run once or repeated.  The programs are
# fixtures that print what lokett and tovash2 print, built plainly in every
# build, so that valgrind can count them under the sanitizers' build too.  JSON to Python,
# JUnit to xmllint against the schema, TAP to Perl's TAP::Parser, Markdown
# to cmark-gfm; and the exit status as documented.
set -u
suite=$1 counted=$2 more=$3 asan=$4
here=$(dirname "$0")
. "$here/need.sh"
need valgrind python3 xmllint prove cmark-gfm
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp
fail=0

mkdir -p "$tmp/good" "$tmp/bad"
cp "$counted" "$tmp/good/lokett"
cp "$more" "$tmp/good/tovash2"
cp "$asan" "$tmp/bad/lokett"
printf '#!/bin/sh\necho 11\n' >"$tmp/bad/tovash2"
chmod +x "$tmp/bad/tovash2"
"$suite" --repeat 2 --json "$tmp/timed.json" "$tmp/good" lokett tovash2 >/dev/null 2>&1
"$suite" --count instructions --json "$tmp/counted.json" "$tmp/good" lokett tovash2 >/dev/null 2>&1
calls=0
for call in timed counted; do
  for stored in none timed counted both; do
    for build in good bad; do
      for repeat in 1 3; do
        args=(--repeat "$repeat")
        [[ $call == counted ]] && args+=(--count instructions)
        [[ $stored == timed || $stored == both ]] && args+=(--baseline "$tmp/timed.json")
        [[ $stored == counted || $stored == both ]] && args+=(--baseline "$tmp/counted.json")
        name="$call call, $stored stored, $build build, $repeat run(s)"
        "$suite" "${args[@]}" --tap --json "$tmp/r.json" --junit "$tmp/r.xml" --markdown "$tmp/r.md" \
          "$tmp/$build" lokett tovash2 >"$tmp/tap" 2>"$tmp/err"
        status=$?
        calls=$((calls + 1))
        # A failing program is 1; one that valgrind cannot run is suite's: 2.
        want=0
        [[ $build == bad ]] && want=1
        [[ $build == bad && $call == counted ]] && want=2
        ((status == want)) || { echo "FAIL $name: exit $status, expected $want: $(cat "$tmp/err")"; fail=1; }
        python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$tmp/r.json" 2>"$tmp/why" ||
          { echo "FAIL $name: JSON: $(cat "$tmp/why")"; fail=1; }
        xmllint --noout --schema "$here/junit.xsd" "$tmp/r.xml" 2>"$tmp/why" ||
          { echo "FAIL $name: JUnit: $(cat "$tmp/why")"; fail=1; }
        perl "$here/tap_results.pl" <"$tmp/tap" | python3 -c 'import json, sys; t = json.load(sys.stdin); sys.exit(bool(t["parse_errors"]) or not t["tests"])' ||
          { echo "FAIL $name: TAP"; fail=1; }
        cmark-gfm --extension table "$tmp/r.md" >/dev/null || { echo "FAIL $name: Markdown"; fail=1; }
      done
    done
  done
done
((fail == 0)) && echo "ok   $calls calls, every mix of timed and counted, stored and live: every report reads back"
exit $fail
