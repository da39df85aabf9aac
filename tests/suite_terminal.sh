# suite_terminal.sh SUITE BIN
# On a terminal (a tmux pane), suite keeps a status line on standard error
# as the check goes, from its start, and erases it before each row and at
# the end; never with CI set, and never in a pipe.  Its report fits the
# terminal's width, or COLUMNS in a pipe, or 80.
set -u
suite=$(realpath "$1") bin=$2
here=$(dirname "$0")
. "$here/need.sh"
. "$here/wait.sh"
need tmux
tmp=$(mktemp -d)
server=suite-terminal-$$
# A server of its own for each pane: a server just told to end may still be
# ending when the next pane asks for one.
# Their sockets in the scratch folder, which goes at the end.
export TMUX_TMPDIR=$tmp
panes=0 sock=
pane() {
  [[ -n $sock ]] && tmux -L "$sock" kill-server 2>/dev/null
  sock=$server-$((++panes))
  tmux -L "$sock" new-session -d -s check "$@"
}
trap 'for ((i = 1; i <= panes; i++)); do tmux -L "$server-$i" kill-server 2>/dev/null; done; rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }

mkdir "$tmp/slow"
cp "$bin/skerrow" "$tmp/slow/"
printf '#!/bin/sh\nsleep 0.1\necho 10\n' >"$tmp/slow/lokett" && chmod +x "$tmp/slow/lokett"
screen() { tmux -L "$sock" capture-pane -p -t check; }
shows() { screen | grep -qE "$1"; }

# run ENV...: suite in a new pane, with the environment given.
run() {
  pane -x 120 -y 30 \
    "env $* '$suite' --repeat 10 -j 1 '$tmp/slow' skerrow lokett; echo DONE-\$?; sleep 60"
}

start=$(ms)
run CI=
if within 5000 shows '^\[round [0-9]+ of 10\] [0-9]+ runs, [0-9.]+ s'; then
  ok "a status line on the terminal, $(($(ms) - start)) ms after the start: $(screen | grep -E '^\[round' | head -n 1)"
else
  bad "no status line on the terminal"; screen
fi
if within 30000 shows '^DONE-0$' && ! shows '\[round' && shows '^2 passed, 0 failed$'; then
  ok "the status line is gone at the end, the report whole"
else
  bad "at the end: $(screen | tr '\n' '|')"
fi

run CI=true
seen=0
for _ in $(seq 20); do
  shows '\[round' && seen=1
  shows '^DONE-' && break
  sleep 0.1
done
((seen == 0)) && ok "no status line with CI set" || bad "a status line with CI set"

"$suite" --repeat 2 "$tmp/slow" skerrow lokett 2>"$tmp/err" | cat >/dev/null
[[ ! -s $tmp/err ]] && ok "no status line in a pipe" || bad "in a pipe: $(cat -A "$tmp/err")"
# Five builds, the report read back with wrapped lines joined.
for b in 1 2 3 4 5; do mkdir "$tmp/build$b" && cp "$bin/skerrow" "$tmp/build$b/"; done
five=("$tmp"/build[1-5])
# The longest line's length in characters (mawk counts bytes), 0 where the
# report did not end with its counts.
longest() {
  perl -CS -ne 'chomp; $n = length if length > $n; $whole = 1 if /^5 passed, 0 failed$/; END { print $whole ? $n + 0 : 0 }'
}
for width in 80 100; do
  pane -x "$width" -y 120 \
    "cd '$tmp' && env CI=true '$suite' --max-repeat 5 ${five[*]#$tmp/} skerrow; echo DONE-\$?; sleep 60"
  if within 30000 shows '^DONE-0$'; then
    n=$(tmux -L "$sock" capture-pane -p -J -S 0 -t check | LC_ALL=C.UTF-8 longest)
    ((n > 0 && n <= width)) && ok "at $width columns, lines of at most $n" || bad "at $width columns, a line of $n"
  else
    bad "five builds at $width columns: $(screen | tr '\n' '|')"
  fi
done
for width in 80 100 300; do
  n=$(cd "$tmp" && COLUMNS=$width "$suite" --max-repeat 5 ${five[*]#$tmp/} skerrow | LC_ALL=C.UTF-8 longest)
  ((n > 0 && n <= width)) && ok "in a pipe with COLUMNS=$width, lines of at most $n" || bad "COLUMNS=$width, a line of $n"
done
n=$(cd "$tmp" && env -u COLUMNS "$suite" --max-repeat 5 ${five[*]#$tmp/} skerrow | LC_ALL=C.UTF-8 longest)
((n > 0 && n <= 80)) && ok "in a pipe without COLUMNS, lines of at most $n" || bad "without COLUMNS, a line of $n"
exit $fail
