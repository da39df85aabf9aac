# suite_badfiles.sh SUITE BIN
# A stored check that cannot be read, or is not one: suite exits 2 within
# 2 s, before any program runs, with nothing on standard output and one
# message on standard error that names the file and says what is wrong and
# where.  Every row is a file the test makes from a real check.
set -u
suite=$(realpath "$1") bin=$(realpath "$2")
here=$(dirname "$0")
. "$here/need.sh"
. "$here/wait.sh"
need python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

"$suite" --repeat 2 --json "$tmp/good.json" "$bin" skerrow ombrel >/dev/null 2>&1 ||
  { bad "the good check failed"; exit 1; }

# Each row: a name, and what the message must hold.
python3 - "$tmp" <<'PY'
import json, os, sys
d = sys.argv[1]
good = open(f"{d}/good.json", "rb").read()
text = good.decode()


def in_runs(old, new):
    """The text with the first old in a test's runs made new."""
    at = text.index('"runs": [')
    return (text[:at] + text[at:].replace(old, new, 1)).encode()


rows = {
    "not-json": (b"hello\n", "at byte 0"),
    "truncated": (good[: len(good) // 2], "at byte"),
    "deep": (b'{"x": ' + b"[" * 100000, "nested more than 16 deep"),
    "out-of-range": (in_runs('"wall_time": ', '"wall_time": 1e999, "x": '), "number overflow"),
    "negative": (in_runs('"wall_time": ', '"wall_time": -1, "x": '), "tests[0].runs[0].wall_time: a figure out of range"),
    "nan": (in_runs('"wall_time": ', '"wall_time": NaN, "x": '), "at byte"),
    "duplicate-key": (text.replace('"rounds": ', '"rounds": 2, "rounds": ', 1).encode(), 'the key "rounds" twice'),
    "wrong-type": (in_runs('"peak_rss_kib": ', '"peak_rss_kib": "big", "x": '),
                   "tests[0].runs[0].peak_rss_kib: expected a whole number, found a string"),
    "runs-not-array": (text.replace('"runs": [', '"runs": {"a": [', 1).encode(), "tests[0].runs: expected an array"),
    "invalid-utf8": (text.replace('"output": ""', '"output": "\xff"', 1).encode("latin-1"), "UTF-8"),
    "runs-too-many": (text.replace('"rounds": 2', '"rounds": 0', 1).encode(), "2 runs of skerrow after 0 rounds"),
    "not-a-check": (b'{"a": 1}', 'not a check that suite wrote'),
    "array": (b"[1, 2]", "an array, where a check is an object"),
    "empty": (b"", "at byte 0"),
    "unknown-program": (text.replace('"name": "skerrow"', '"name": "nosuch"', 1).encode(), "which is none of the programs"),
    "code-mismatch": (text.replace('"code": "PASS", "output"', '"code": "FAIL", "output"', 1).encode(), "do not bear out"),
    # Only the contracts, a key for each test, may have many keys; a key
    # twice among many is still found.
    "many-keys": (text.replace('"rounds": ', '"x": {%s}, "rounds": ' % ", ".join(f'"k{i}": 1' for i in range(65)), 1)
                  .encode(), "at x.k64: more than 64 keys in one object"),
    "many-contracts-twice": (text.replace('"contracts": {', '"contracts": {%s, ' % ", ".join(
        f'"t{i}": "0"' for i in list(range(100)) + [70]), 1).encode(), 'at suite.contracts.t70: the key "t70" twice'),
}
with open(f"{d}/rows", "w") as table:
    for name, (data, want) in rows.items():
        with open(f"{d}/{name}.json", "wb") as f:
            f.write(data)
        table.write(f"{name}\t{name}.json\t{want}\n")
    # Far larger than any check, and sparse: refused unread.
    with open(f"{d}/huge.json", "wb") as f:
        f.truncate(65 << 20)
    table.write("huge\thuge.json\tmore than any check\n")
    os.mkdir(f"{d}/folder.json")
    table.write("folder\tfolder.json\tit is a folder\n")
    os.mkfifo(f"{d}/fifo.json")
    table.write("fifo\tfifo.json\tnot a regular file\n")
    table.write("missing\tmissing.json\tNo such file or directory\n")
PY

# check NAME FILE WANT [RUN...]: one row.
check() {
  local name=$1 file=$2 want=$3 start took status
  shift 3
  start=$(ms)
  (cd "$tmp" && "$@" --baseline "$file" "$bin") >"$tmp/out" 2>"$tmp/err"
  status=$?
  took=$(($(ms) - start))
  local err
  err=$(cat "$tmp/err")
  if ((status == 2 && took <= 2000)) && [[ ! -s $tmp/out && $(wc -l <"$tmp/err") == 1 && $err == *"\"$file\""* &&
    $err == *"$want"* ]]; then
    ok "$name: exit 2 in $took ms: $err"
  else
    bad "$name: exit $status in $took ms, stdout $(wc -c <"$tmp/out") bytes, stderr: $err"
  fi
}

while IFS=$'\t' read -r name file want; do
  check "$name" "$file" "$want" "$suite"
done <"$tmp/rows"

# A file it may not read: as another user where this is root, else by its
# mode alone.  That user must reach suite and the programs wherever the
# build lies (a clone under /root, say), so they are copied here first.
chmod 000 "$tmp/good.json"
if ((EUID == 0)) && command -v setpriv >/dev/null; then
  chmod 755 "$tmp"
  cp "$suite" "$tmp/suite"
  cp -r "$bin" "$tmp/bin"
  bin=$tmp/bin
  check "no permission" good.json "Permission denied" setpriv --reuid 65532 --regid 65532 --clear-groups "$tmp/suite"
elif ((EUID != 0)); then
  check "no permission" good.json "Permission denied" "$suite"
else
  echo "SKIP no permission: root without setpriv reads any file"
fi
exit $fail
