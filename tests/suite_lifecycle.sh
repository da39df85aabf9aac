# suite_lifecycle.sh SUITE BIN CASE
# Nothing a program starts outlives its run: not when it ends, not when it
# times out, and not when suite is stopped by a signal, even processes that
# left its process group.  Stopped, suite finishes its reports and ends by
# the signal it got.  A failure of suite itself is its own error, and suite
# works whatever signal handling it inherits.
#
# Each CASE is a test of its own, so that CTest runs them side by side.
# Every bound is in milliseconds, and every wait is for a condition, with a
# deadline; a case that cannot set up its condition fails.
set -u
suite=$1 bin=$2 case=$3
here=$(dirname "$0")
. "$here/need.sh"
. "$here/wait.sh"
need xmllint python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
ok() { echo "ok   $*"; }


# A program that starts five processes and records their ids in $PIDS: two in
# its process group, one that calls setsid, one that calls setsid and is
# orphaned at once, and one in a new group of its own.  Then it runs $1.
leaver() {
  printf '#!/bin/sh
sleep 300 & echo $! >>"$PIDS"
sleep 300 & echo $! >>"$PIDS"
setsid sleep 300 & echo $! >>"$PIDS"
sh -c '"'"'setsid sleep 300 & echo $! >>"$PIDS"'"'"'
perl -e '"'"'setpgrp; sleep 300'"'"' & echo $! >>"$PIDS"
echo $$ >>"$PIDS"
%s
' "$1" >"$2" && chmod +x "$2"
}

# alive PIDFILE: the processes recorded in PIDFILE that still run.
alive() {
  local pid
  for pid in $(cat "$1" 2>/dev/null); do
    [[ -d /proc/$pid ]] && [[ $(cat /proc/$pid/stat 2>/dev/null) != *") Z "* ]] && echo $pid
  done
}
none_alive_now() { [[ -z $(alive "$1") ]]; }

# none_alive PIDFILE WHAT: no process recorded in PIDFILE is still running.
none_alive() {
  local left
  left=$(alive "$1")
  if [[ -n $left ]]; then
    bad "$2: still running:" $left
    kill -KILL $left 2>/dev/null
    return 1
  fi
}

# The program has recorded all six ids.
recorded() { [[ -f $1 && $(wc -l <"$1") -ge 6 ]]; }

# started SUITE_PID WHAT: the program in $PIDS has recorded them; if it does
# not in time, the case fails and suite is killed.
started() {
  within 10000 recorded "$PIDS" && return 0
  bad "$2: the program did not start"
  kill -KILL "$1"
  return 1
}

# The program's group: one that hangs, with two neighbours.
hang_folder() {
  mkdir "$tmp/hang"
  leaver 'exec sleep 300' "$tmp/hang/pellick"
  cp "$bin/skerrow" "$bin/ombrel" "$tmp/hang/"
}

# stop SIGNAL HOW ARGS...: runs suite over the hanging program and its two
# neighbours, stops it by SIGNAL once the program is running, and checks that
# all six processes ended, that the reports were finished, and that suite
# ended by SIGNAL.  Background jobs of a script start with SIGINT ignored, so
# env gives suite the default handling a terminal's job would have.
stop() {
  local sig=$1 how=$2 status want last
  shift 2
  export PIDS=$tmp/pids.$sig.${how// /}
  env --default-signal=INT,QUIT "$suite" "$@" --timeout 60 --junit "$tmp/r.xml" --json "$tmp/r.json" \
    "$tmp/hang" skerrow pellick ombrel >"$tmp/out" 2>"$tmp/err" &
  local suite_pid=$!
  started $suite_pid "SIG$sig $how" || return
  kill -s "$sig" $suite_pid
  { wait $suite_pid; } 2>/dev/null
  status=$?
  none_alive "$PIDS" "SIG$sig $how" || return
  want=$((128 + $(kill -l "$sig")))
  last=$(tail -n 2 "$tmp/out" | paste -sd '|')
  # With -j 2 the programs beside the hanging one may or may not be done.
  if ((status != want)) || [[ ! $last =~ ^[0-2]\ passed,\ 0\ failed,\ ([1-3])\ not\ run\|interrupted\ by\ SIG$sig$ ]] ||
    [[ -s $tmp/err ]]; then
    bad "SIG$sig $how: status $status (expected $want), report ends '$last', stderr $(cat "$tmp/err")"
    return
  fi
  local skipped=${BASH_REMATCH[1]}
  xmllint --noout --schema "$here/junit.xsd" "$tmp/r.xml" 2>/dev/null &&
    grep -q "tests=\"3\" failures=\"0\" errors=\"0\" skipped=\"$skipped\"" "$tmp/r.xml" &&
    python3 -c 'import json, sys; t = json.load(open(sys.argv[1]))["tests"]; c = [x["code"] for x in t]; sys.exit(c[1] != "SKIPPED" or not set(c) <= {"PASS", "SKIPPED"})' "$tmp/r.json" ||
    { bad "SIG$sig $how: reports"; return; }
  ok "SIG$sig $how: all six processes ended, reports finished, suite ended by SIG$sig"
}

case_stop() {
  hang_folder
  stop INT "with -j 1" -j 1
  stop TERM "with -j 2" -j 2
  stop HUP "with -j 2" -j 2
  stop INT "under a runner" -j 1 --runner "sh -c 'exec \"\$0\"'"
  # Every signal that would end suite stops the check the same way.
  stop QUIT "with -j 1" -j 1
  stop USR1 "with -j 2" -j 2
  stop ALRM "with -j 1" -j 1
}

# Even SIGKILL of suite leaves nothing: the keeper between suite and the
# program sees suite's end and ends the program's tree.
case_kill() {
  hang_folder
  local jobs suite_pid
  for jobs in 1 2; do
    export PIDS=$tmp/pids.kill.$jobs
    "$suite" -j $jobs --timeout 60 "$tmp/hang" pellick skerrow >/dev/null 2>&1 &
    suite_pid=$!
    started $suite_pid "-j $jobs, SIGKILL" || continue
    kill -KILL $suite_pid
    { wait $suite_pid; } 2>/dev/null
    # The keeper's end is its own: it has a while.
    within 5000 none_alive_now "$PIDS"
    none_alive "$PIDS" "-j $jobs, suite killed by SIGKILL" && ok "-j $jobs: SIGKILL of suite leaves none of the six running"
  done
}

# A stop signal ignored when suite starts, as nohup arranges, stays ignored.
case_nohup() {
  hang_folder
  export PIDS=$tmp/pids.nohup
  (trap '' HUP && exec "$suite" --timeout 1 "$tmp/hang" pellick) >"$tmp/out" 2>&1 &
  local suite_pid=$! status
  started $suite_pid "SIGHUP ignored" || return
  kill -HUP $suite_pid
  { wait $suite_pid; } 2>/dev/null
  status=$?
  none_alive "$PIDS" "SIGHUP ignored"
  if ((status == 1)) && grep -q 'timed out after 1 s$' "$tmp/out"; then
    ok "SIGHUP ignored on entry stays ignored"
  else
    bad "SIGHUP ignored on entry: status $status"; cat "$tmp/out"
  fi
}

# A program that ends leaving processes behind is at fault, and nothing of
# it is left; one that times out leaves nothing either.
case_left() {
  mkdir "$tmp/left"
  leaver 'echo 10' "$tmp/left/tovash2"
  leaver 'exec sleep 300' "$tmp/left/zarvin"
  local jobs start took status verdicts
  for jobs in 1 2; do
    export PIDS=$tmp/pids.left.$jobs
    start=$(ms)
    "$suite" -j $jobs --timeout 3 "$tmp/left" tovash2 zarvin >"$tmp/out" 2>&1
    status=$?
    took=$(($(ms) - start))
    verdicts=$(sed -n 's/^  \(tovash2\|zarvin\) .*  \([a-z].*\)$/\1: \2/p' "$tmp/out" | paste -sd '|')
    none_alive "$PIDS" "-j $jobs, left behind" || continue
    if ((status != 1 || took > 12000)) || [[ $verdicts != 'tovash2: left 5 processes running|zarvin: timed out after 3 s' ]]; then
      bad "-j $jobs: status $status, verdicts '$verdicts', $took ms"
      cat "$tmp/out"
      continue
    fi
    ok "-j $jobs: 'left 5 processes running', and the timed-out program's processes ended too ($took ms)"
  done
}

# A child that had ended, killed but never reaped, when the program ended
# was not left running.
case_zombie() {
  mkdir "$tmp/zombie"
  printf '#!/usr/bin/perl\nmy $p = fork // die; if (!$p) { sleep 300; exit } kill 9, $p;\n%s\nprint "10\\n";\n' \
    'for (1 .. 500) { last if `cat /proc/$p/stat 2>/dev/null` =~ /\) Z /; select(undef, undef, undef, 0.01); }' \
    >"$tmp/zombie/tovash2" && chmod +x "$tmp/zombie/tovash2"
  local jobs status
  for jobs in 1 2; do
    "$suite" -j $jobs "$tmp/zombie" tovash2 >"$tmp/out" 2>&1
    status=$?
    if ((status == 0)) && grep -q '^  tovash2 .*  passed$' "$tmp/out"; then
      ok "-j $jobs: a child killed and left unreaped is not left running"
    else
      bad "-j $jobs, zombie child: status $status"; cat "$tmp/out"
    fi
  done
}

# When standard output's reader goes away, the check stops as on a signal:
# the programs end, the reports are written, and suite ends by SIGPIPE with
# no word on standard error.
case_pipe() {
  hang_folder
  local jobs start took status
  for jobs in 1 2; do
    export PIDS=$tmp/pids.pipe.$jobs
    start=$(ms)
    "$suite" -j $jobs --timeout 60 --json "$tmp/r.json" --tap "$tmp/hang" skerrow pellick 2>"$tmp/err" | head -n 1 >/dev/null
    status=${PIPESTATUS[0]}
    took=$(($(ms) - start))
    none_alive "$PIDS" "-j $jobs, reader gone" || continue
    if ((status == 128 + 13 && took < 10000)) && [[ ! -s $tmp/err ]] &&
      python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["tests"][1]["code"] != "SKIPPED")' "$tmp/r.json"; then
      ok "-j $jobs: a reader gone stops the check at once, reports written, suite ended by SIGPIPE ($took ms)"
    else
      bad "-j $jobs, reader gone: status $status after $took ms, stderr $(cat "$tmp/err")"
    fi
  done
}

# Interrupted halfway through twenty rounds of two builds, suite keeps every
# run that ended: each cell has its verdict from them in every report, the
# builds are compared on them, and suite ends by SIGINT.  JSON and JUnit say
# so, and so does a later check that reads the JSON back.
counted() { [[ -f $COUNT && $(wc -l <"$COUNT") -ge $1 ]]; }
case_interrupted() {
  local b status
  for b in a b; do
    mkdir -p "$tmp/$b"
    cp "$bin/skerrow" "$bin/ombrel" "$tmp/$b/"
    printf '#!/bin/sh\necho x >>"$COUNT"\nsleep 0.05\necho 10\n' >"$tmp/$b/lokett"
    chmod +x "$tmp/$b/lokett"
  done
  export COUNT=$tmp/count
  env --default-signal=INT "$suite" --repeat 20 -j 1 --json "$tmp/r.json" --junit "$tmp/r.xml" "$tmp/a" "$tmp/b" \
    skerrow ombrel lokett >"$tmp/out" 2>"$tmp/err" &
  local suite_pid=$!
  if ! within 20000 counted 20; then
    bad "interrupted: ten rounds did not run"
    kill -KILL $suite_pid
    return
  fi
  kill -INT $suite_pid
  { wait $suite_pid; } 2>/dev/null
  status=$?
  COLUMNS=300 "$suite" --repeat 1 --baseline "$tmp/r.json" "$tmp/a" skerrow >"$tmp/again" 2>&1
  if ((status == 130)) && [[ ! -s $tmp/err ]] && tail -n 1 "$tmp/out" | grep -qE '^interrupted by SIGINT after [0-9]+ of 20 rounds$' &&
    python3 - "$tmp/r.json" "$tmp/r.xml" "$tmp/again" <<'PY' && xmllint --noout --schema "$here/junit.xsd" "$tmp/r.xml" 2>/dev/null && ! grep -q '<skipped' "$tmp/r.xml"; then
import json, re, sys, xml.etree.ElementTree as ET
d = json.load(open(sys.argv[1]))
codes = {t["name"]: t["code"] for t in d["tests"]}
lokett = [c for c in d["comparisons"] if c["program"] == "lokett"]
props = {p.get("name"): p.get("value") for p in ET.parse(sys.argv[2]).getroot().iter("property")}
said = f"was cut short: interrupted by SIGINT after {d['rounds']} rounds\n"
sys.exit(not (set(codes.values()) == {"PASS"} and len(codes) == 6 and len(lokett) == 3 and
              all(c["runs"] >= 9 for c in lokett) and d["stopped"] == "interrupted" and d["signal"] == "SIGINT" and
              re.fullmatch(r"interrupted by SIGINT after \d+ of 20 rounds", props.get("stopped", "")) and
              said in open(sys.argv[3]).read().split("wall time")[0]))
PY
    ok "interrupted halfway: every cell kept its runs and verdict, compared, ended by SIGINT ($(tail -n 1 "$tmp/out"))"
  else
    bad "interrupted: status $status, $(tail -n 2 "$tmp/out" | paste -sd '|'), $(cat "$tmp/err")"
  fi
}

# Whenever the reader goes, before suite notices or only as it writes its
# last lines, suite ends by SIGPIPE without a word: 200 times over, for a
# folder whose programs are all missing (the report comes at once) and for
# the nine.
case_closed() {
  mkdir "$tmp/none"
  local folder i status bad
  for folder in "$tmp/none" "$bin"; do
    bad=0
    for i in $(seq 200); do
      "$suite" "$folder" 2>"$tmp/err" | head -n 1 >/dev/null
      status=${PIPESTATUS[0]}
      if ((status == 2)) || [[ -s $tmp/err ]]; then
        bad=$((bad + 1))
        echo "status $status: $(cat "$tmp/err")"
      fi
    done
    ((bad == 0)) && ok "$folder | head -1: never an error, in 200 runs" || bad "$folder | head -1: $bad of 200 failed"
  done
}

# A process outside the program's tree that holds the program's standard
# output open keeps suite waiting a moment, not until the time limit.  The
# program prints only once the holder has the pipe open, so a holder that
# missed it fails the case.
case_held() {
  mkdir "$tmp/held"
  printf '#!/bin/sh\necho $$ >"$HELD.tmp" && mv "$HELD.tmp" "$HELD"\n%s\necho 10\n' \
    'for i in $(seq 500); do [ -e "$HELD.ok" ] && break; sleep 0.01; done; [ -e "$HELD.ok" ] || exit 1' \
    >"$tmp/held/tovash2" && chmod +x "$tmp/held/tovash2"
  local jobs holder start took status
  for jobs in 1 2; do
    export HELD=$tmp/held.$jobs
    (within 10000 test -s "$HELD" && exec 3>"/proc/$(cat "$HELD")/fd/1" && touch "$HELD.ok" && exec sleep 30) &
    holder=$!
    start=$(ms)
    "$suite" -j $jobs --timeout 20 "$tmp/held" tovash2 >"$tmp/out" 2>&1
    status=$?
    took=$(($(ms) - start))
    kill $holder 2>/dev/null
    if ((status == 0 && took < 5000)); then
      ok "-j $jobs: an outside process holding the output does not hold suite ($took ms)"
    else
      bad "-j $jobs, output held from outside: status $status after $took ms"; cat "$tmp/out"
    fi
  done
}

# A program that kills or stops the process that runs it, or signals it to
# end: suite notices, ends all that program left, reports it, and goes on
# with the others; the limit holds.
case_parent() {
  local jobs=$1 start took status verdicts
  mkdir "$tmp/parent"
  printf '#!/bin/sh\nsleep 300 & echo $! >>"$PIDS"\nkill -KILL $PPID\nexec sleep 300\n' >"$tmp/parent/tovash1"
  printf '#!/bin/sh\nsleep 300 & echo $! >>"$PIDS"\nkill -STOP $PPID\necho 10\n' >"$tmp/parent/tovash2"
  printf '#!/bin/sh\nkill -TERM $PPID\nprintf "3\\n3\\n3\\n"\n' >"$tmp/parent/brellow"
  chmod +x "$tmp/parent/"*
  cp "$bin/skerrow" "$bin/zarvin" "$tmp/parent/"
  export PIDS=$tmp/pids.parent.$jobs
  start=$(ms)
  "$suite" -j $jobs --timeout 2 "$tmp/parent" skerrow tovash1 tovash2 brellow zarvin >"$tmp/out" 2>"$tmp/err"
  status=$?
  took=$(($(ms) - start))
  verdicts=$(sed -n 's/^  \([a-z]*[0-9]*\)  .*  \([a-z].*\)$/\1: \2/p' "$tmp/out" | grep -v '^program:' | paste -sd '|')
  none_alive "$PIDS" "-j $jobs, a parent killed or stopped" || return
  if ((status == 1 && took <= 15000)) && [[ ! -s $tmp/err ]] &&
    [[ $verdicts == 'skerrow: passed|tovash1: ended the process that ran it (killed by signal 9 (Killed))|tovash2: stopped the process that ran it|brellow: passed|zarvin: passed' ]]; then
    ok "-j $jobs: a program that kills or stops its keeper is reported, and nothing of it is left ($took ms)"
  else
    bad "-j $jobs, parent killed or stopped: status $status after $took ms, '$verdicts', $(cat "$tmp/err")"
    cat "$tmp/out"
  fi
}

# When suite gives up on a keeper, it signals only its own children and what
# lies below them, never a process group by its number: a process outside
# the tree that joined the program's group is left alone.
case_group() {
  mkdir "$tmp/group"
  printf '#!/bin/sh\necho $$ >"$GROUP.tmp" && mv "$GROUP.tmp" "$GROUP"\n%s\nkill -STOP $PPID\necho 10\n' \
    'for i in $(seq 500); do [ -e "$GROUP.joined" ] && break; sleep 0.01; done' \
    >"$tmp/group/tovash2" && chmod +x "$tmp/group/tovash2"
  export GROUP=$tmp/group.pgid
  (within 10000 test -s "$GROUP" &&
    exec perl -e 'use POSIX; setpgid(0, $ARGV[0]) or die "setpgid: $!"; open(F, ">", $ARGV[1]) && close(F); sleep 60' \
      "$(cat "$GROUP")" "$GROUP.joined") &
  local outsider=$! status
  "$suite" -j 1 --timeout 3 "$tmp/group" tovash2 >"$tmp/out" 2>&1
  status=$?
  if [[ ! -e $GROUP.joined ]]; then
    bad "the outside process could not join the program's group"
  elif ((status == 1)) && grep -q '  stopped the process that ran it$' "$tmp/out" && kill -0 $outsider 2>/dev/null; then
    ok "a lost keeper's program's group is not signalled by its number"
  else
    bad "group: status $status, outsider $(kill -0 $outsider 2>/dev/null && echo alive || echo killed)"; cat "$tmp/out"
  fi
  kill -KILL $outsider 2>/dev/null
}

# Cases run by an unprivileged user, which needs root to become it.  That
# user must reach suite and the programs, wherever the build lies (a clone
# under /root, say), so they are copied into a folder of the test's own.
bomb_user=65532
as_user() { timeout -s KILL 60 setpriv --reuid $bomb_user --regid $bomb_user --clear-groups "$@"; }
user_folder() {
  if ((EUID != 0)) || ! command -v setpriv >/dev/null; then
    echo "SKIP runs programs as uid $bomb_user, which needs root and setpriv"
    exit 77
  fi
  if pgrep -u $bomb_user >/dev/null; then
    bad "uid $bomb_user has processes already; this case needs it unused"
    exit 1
  fi
  chmod 755 "$tmp"
  mkdir -m 755 "$tmp/bomb"
  cp "$suite" "$tmp/bomb/suite"
  cp "$bin/skerrow" "$tmp/bomb/"
  if ! as_user test -x "$tmp/bomb/suite"; then
    bad "uid $bomb_user cannot reach $tmp/bomb"
    exit 1
  fi
}

# A program whose processes leave their session and fork without end, run
# by an unprivileged user held to 100 processes: its run ends on time and
# nothing of it is left.
case_bomb() {
  user_folder
  # At its limit a process waits a moment before it forks again, so that
  # the bomb does not take the processors from the tests beside it; it
  # still forks again as soon as any of it ends.
  printf '#!/usr/bin/perl\nuse POSIX;\n$| = 1;\nprint "10\\n";\n%s\n' \
    'while (1) { my $p = fork; if (!defined $p) { select(undef, undef, undef, 0.01) } elsif ($p == 0) { POSIX::setsid() } }' \
    >"$tmp/bomb/tovash2"
  chmod 755 "$tmp/bomb/"*
  local jobs start took status left
  for jobs in 1 2; do
    start=$(ms)
    as_user bash -c 'ulimit -u 100 && exec "$0" -j "$1" --timeout 0.5 "$2" tovash2 skerrow' "$tmp/bomb/suite" $jobs \
      "$tmp/bomb" >"$tmp/out" 2>&1
    status=$?
    took=$(($(ms) - start))
    left=$(pgrep -u $bomb_user | wc -l)
    # Whatever suite left is stopped, then killed, here.
    for _ in $(seq 20); do pkill -STOP -u $bomb_user; done
    pkill -KILL -u $bomb_user
    # Stopping 300 processes that all want the two processors takes a few
    # seconds on a busy machine; without the stop, it took ten minutes.
    if ((status == 1 && took <= 30000 && left == 0)) && grep -q '^  tovash2 .*  timed out after 0.5 s$' "$tmp/out"; then
      ok "-j $jobs: a fork bomb that leaves its session is ended on time, nothing left ($took ms)"
    else
      bad "-j $jobs, fork bomb: status $status after $took ms, $left processes left"; cat "$tmp/out"
    fi
  done
}

# A process left behind that the user may not signal, as a set-user-ID
# helper that takes root wholly is: reported, and never waited for.
case_unendable() {
  user_folder
  if ! printf '#include <unistd.h>\nint main(void) { if (setgid(0) || setuid(0)) return 1; sleep(20); return 0; }\n' |
    cc -x c -o "$tmp/bomb/helper" -; then
    bad "the set-user-ID helper cannot be built here"
    return
  fi
  chown root "$tmp/bomb/helper" && chmod 4755 "$tmp/bomb/helper"
  printf '#!/bin/sh\n"$(dirname "$0")/helper" &\nsleep 0.5\necho 10\n' >"$tmp/bomb/tovash2"
  chmod 755 "$tmp/bomb/tovash2"
  local jobs start took status
  for jobs in 1 2; do
    start=$(ms)
    as_user "$tmp/bomb/suite" -j $jobs --timeout 10 "$tmp/bomb" tovash2 skerrow >"$tmp/out" 2>&1
    status=$?
    took=$(($(ms) - start))
    pkill -KILL -f "$tmp/bomb/helper"
    if ((status == 1 && took <= 5000)) && grep -q '^  tovash2 .*  left 1 process running that could not be ended$' "$tmp/out"; then
      ok "-j $jobs: a process left that cannot be signalled is reported, not waited for ($took ms)"
    else
      bad "-j $jobs, unsignallable process: status $status after $took ms"; cat "$tmp/out"
    fi
  done
}

# Stopped by the terminal (SIGTSTP), suite stops its programs first, and
# they go on when it does; the time spent stopped counts neither against the
# limit nor in the figures.  Job control gives suite a process group whose
# stop the kernel does not drop.  The program waits for the test to let it
# end, which the test does while it is stopped.
state() { sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null; }
states() { echo "suite $(state "$1"), program $(state "$2"), its child $(state "$3")"; }
all_stopped() { [[ $(states "$@") == 'suite T, program T, its child T' ]]; }
since() { (($(ms) - $1 >= $2)); }
ended() { [[ ! -e /proc/$1 || $(state "$1") == Z ]]; }
case_pause() {
  local jobs=$1 suite_pid program child stopped_at seen status wall
  mkdir "$tmp/pause"
  # In Perl, so that no vfork's parent, which cannot show stopped while its
  # child is, stands in for the program (a unit test covers that case).
  cat >"$tmp/pause/brellow" <<'PL'
#!/usr/bin/perl
my $child = fork // die;
if (!$child) { sleep 30; exit }
open(my $f, '>', "$ENV{PIDS}.tmp") or die; print $f "$$ $child\n"; close $f; rename("$ENV{PIDS}.tmp", $ENV{PIDS});
for (1 .. 1000) { last if -e "$ENV{PIDS}.go"; select(undef, undef, undef, 0.01); }
kill 'KILL', $child; waitpid($child, 0);
print "3\n3\n3\n";
PL
  chmod +x "$tmp/pause/brellow"
  cp "$bin/skerrow" "$tmp/pause/"
  export PIDS=$tmp/pids.pause
  set -m
  "$suite" -j $jobs --timeout 3 "$tmp/pause" brellow skerrow >"$tmp/out" 2>&1 &
  suite_pid=$!
  set +m
  if ! within 10000 test -s "$PIDS"; then
    bad "-j $jobs, stopped: the program did not start"
    kill -KILL $suite_pid
    return
  fi
  read -r program child <"$PIDS"
  kill -TSTP $suite_pid
  stopped_at=$(ms)
  if ! within 5000 all_stopped $suite_pid "$program" "$child"; then
    bad "-j $jobs, stopped: after 5 s, $(states $suite_pid "$program" "$child")"
    kill -KILL $suite_pid
    return
  fi
  seen=$(states $suite_pid "$program" "$child")
  # Stopped for longer than the limit, and let end meanwhile.
  touch "$PIDS.go"
  within 10000 since "$stopped_at" 3500
  kill -CONT $suite_pid
  within 20000 ended $suite_pid || { bad "-j $jobs, continued: suite did not end"; kill -KILL $suite_pid; }
  { wait $suite_pid; } 2>/dev/null
  status=$?
  wall=$(sed -n 's/^  brellow  *\([0-9.]* m*s\) .* passed$/\1/p' "$tmp/out")
  if ((status == 0)) && [[ $seen == 'suite T, program T, its child T' && $wall == *' ms' ]] &&
    awk -v w="${wall% ms}" 'BEGIN { exit !(w < 3000) }'; then
    ok "-j $jobs: stopped, suite stops its programs, and 3.5 s stopped count for nothing (wall $wall)"
  else
    bad "-j $jobs, stopped: status $status, $seen"; cat "$tmp/out"
  fi
}

# A program that writes as fast as it can still times out on time.
case_fast() {
  mkdir "$tmp/fast"
  printf '#!/bin/sh\nexec yes\n' >"$tmp/fast/lokett" && chmod +x "$tmp/fast/lokett"
  local start took
  start=$(ms)
  "$suite" --timeout 1 "$tmp/fast" lokett >"$tmp/out" 2>&1
  took=$(($(ms) - start))
  if grep -q '  timed out after 1 s$' "$tmp/out" && ((took <= 6000)); then
    ok "a program that writes without end times out after its 1 s ($took ms)"
  else
    bad "fast writer: $took ms"; cat "$tmp/out"
  fi
}

# Signal handling inherited from the caller: SIGCHLD ignored would have the
# kernel reap the programs before suite sees them; blocked stop signals.  A
# child that a shell left suite when it ran suite with exec is not one of the
# programs: suite neither blames nor ends it.
case_inherited() {
  local how start took status other
  for how in '$SIG{CHLD} = "IGNORE"' 'use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM, SIGINT))'; do
    start=$(ms)
    perl -e "$how; exec @ARGV" "$suite" -j 1 "$bin" >"$tmp/out" 2>&1
    status=$?
    took=$(($(ms) - start))
    if ((status == 0 && took < 5000)) && [[ $(tail -n 1 "$tmp/out") == '9 passed, 0 failed' ]]; then
      ok "inherited '$how': 9 passed"
    else
      bad "inherited '$how': status $status after $took ms"; cat "$tmp/out"
    fi
  done
  sh -c 'sleep 30 & echo $! >"$0"; exec "$@"' "$tmp/other" "$suite" -j 1 "$bin" >"$tmp/out" 2>&1
  status=$?
  other=$(cat "$tmp/other")
  if ((status == 0)) && [[ $(tail -n 1 "$tmp/out") == '9 passed, 0 failed' ]] && kill -0 "$other" 2>/dev/null; then
    ok "a child suite inherited is left alone"
  else
    bad "inherited child: status $status"; cat "$tmp/out"
  fi
  kill "$other" 2>/dev/null
}

# Out of file descriptors, suite reports its own failure, not the program's.
case_fds() {
  local jobs status
  for jobs in 1 2; do
    (ulimit -n 6 && exec "$suite" -j $jobs "$bin") >"$tmp/out" 2>"$tmp/err"
    status=$?
    if ((status == 2)) && grep -q '^suite: .*Too many open files$' "$tmp/err" &&
      [[ $(tail -n 2 "$tmp/out" | paste -sd '|') == '0 passed, 0 failed, 9 not run|stopped by a failure of suite itself' ]]; then
      ok "-j $jobs without file descriptors: $(cat "$tmp/err")"
    else
      bad "-j $jobs without file descriptors: status $status"; cat "$tmp/out" "$tmp/err"
    fi
  done
}

case $case in
  stop | kill | nohup | left | zombie | pipe | closed | interrupted | held | group | bomb | unendable | fast | inherited | fds) "case_$case" ;;
  parent-j1 | parent-j2 | pause-j1 | pause-j2) "case_${case%-j*}" "${case#*-j}" ;;
  *) echo "no case '$case'"; exit 2 ;;
esac
exit $fail
