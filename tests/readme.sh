# readme.sh SOURCE_DIR
# The README's quick start, run as it stands in a copy of the source tree:
# every command of its sh blocks, and each output shown after one matches
# what the command wrote, figures, marks and quoted folders aside.  The test
# command is the one that runs this test, so it is not run again here; it
# must be the command .ci/run runs.
set -u
src=$1
here=$(dirname "$0")
. "$here/need.sh"
# It builds the nine for riscv64 and runs them under QEMU, as it shows.
need python3 qemu-riscv64 riscv64-linux-gnu-g++
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

tree=$tmp/langsuite
mkdir "$tree"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -

# The quick start as blocks: "sh" blocks are commands, a plain block after
# one is what its last command wrote; a block of another language (a CI
# file) is shown, not run.
python3 - "$src/README.md" "$tmp" <<'PY' || exit 1
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
quick = text.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"^```(\w*)\n(.*?)^```$", quick, re.S | re.M)
n = 0
for lang, body in blocks:
    if lang == "sh":
        n += 1
        open(f"{sys.argv[2]}/cmd{n}", "w").write(body)
    elif n and not lang:
        open(f"{sys.argv[2]}/want{n}", "w").write(body)
print(f"{n} commands", file=sys.stderr)
PY

# Figures, marks, quoted folders and how the rounds ended vary from run to
# run; the words and the shape may not.
shape() {
  sed -E 's/"[^"]*"/"F"/g; s/^ran [0-9]+ rounds?, .*/ran N rounds, .../;
          s/[0-9]+(\.[0-9]+)?/9/g; s/(~|\?|slower\??|faster\??|larger\??|smaller\??)( |$)/M\2/g; s/ +/ /g; s/ $//'
}

for cmd in "$tmp"/cmd*; do
  n=${cmd##*/cmd}
  text=$(cat "$cmd")
  if [[ $text == 'cmake --workflow --preset test' ]]; then
    grep -qxF "$text 2>&1 | tee \"\$log\"" "$src/.ci/run" && ok "the test command is the one CI runs: $text" ||
      bad "CI does not run the README's test command: $text"
    continue
  fi
  (cd "$tree" && COLUMNS=80 bash -e "$cmd") >"$tmp/out$n" 2>"$tmp/err$n"
  status=$?
  ((status == 0)) && ok "exit 0: $text" || { bad "exit $status: $text"; tail -n 20 "$tmp/err$n" "$tmp/out$n"; continue; }
  [[ -f $tmp/want$n ]] || continue
  # A sample is the end of the output, or its beginning and end around a
  # line "...".
  python3 - "$tmp/want$n" "$tmp/out$n" "$tmp/w$n" "$tmp/g$n" <<'PY'
import sys
want = open(sys.argv[1]).read().rstrip("\n").split("\n")
got = open(sys.argv[2]).read().rstrip("\n").split("\n")
head, tail = (want[:want.index("...")], want[want.index("...") + 1:]) if "..." in want else ([], want)
open(sys.argv[3], "w").write("\n".join(head + tail) + "\n")
open(sys.argv[4], "w").write("\n".join(got[:len(head)] + got[len(got) - len(tail):]) + "\n")
PY
  want=$(shape <"$tmp/w$n")
  got=$(shape <"$tmp/g$n")
  [[ $want == "$got" ]] && ok "its output as the README shows it: $text" ||
    { bad "output differs from the README's: $text"; diff <(echo "$want") <(echo "$got"); }
done
[[ -s $tree/check.html ]] && ok "check.html written" || bad "no check.html"
exit $fail
