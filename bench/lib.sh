# What the bench scripts share: timing one run, the median and least of
# many, and a row of two commands taken in turn against a goal.  Sourced;
# a row that misses its goal adds one to missed.

# us COMMAND...: microseconds that one run of COMMAND took.
us() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 || true
  echo $((${EPOCHREALTIME/./} - t0))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { printf '%s\n' "$@" | sort -n | head -n 1; }

# row NAME GOAL RUNS A_LABEL B_LABEL A... -- B...: medians of A and B taken in
# turn, and B's over A's, with the ratio of the least of each beside it.
missed=0
row() {
  local name=$1 goal=$2 n=$3 la=$4 lb=$5 a=() b=() i
  shift 5
  local -a ca=() cb=()
  while [[ $1 != -- ]]; do ca+=("$1"); shift; done
  shift
  cb=("$@")
  for ((i = 0; i < n; i++)); do
    a+=("$(us "${ca[@]}")")
    b+=("$(us "${cb[@]}")")
  done
  local ma mb la_min lb_min
  ma=$(median "${a[@]}")
  mb=$(median "${b[@]}")
  la_min=$(least "${a[@]}")
  lb_min=$(least "${b[@]}")
  awk -v name="$name" -v la="$la" -v lb="$lb" -v ma="$ma" -v mb="$mb" -v n="$n" -v goal="$goal" \
    -v na="$la_min" -v nb="$lb_min" 'BEGIN {
    r = mb / ma
    printf "%-30s %-22s %9.1f ms   %-22s %9.1f ms   %6.3f   %6.3f   %5s  %s\n", name, la, ma / 1000, lb, mb / 1000, r, nb / na, "<= " goal, (r <= goal ? "met" : "MISSED") " (" n " runs each)"
    exit !(r <= goal)
  }' || missed=$((missed + 1))
}

# goal WHAT GOT MET: one row of a goal that is no ratio, and whether it was
# met.
goal() {
  printf '%-64s %-22s %s\n' "$1" "$2" "$3"
  [[ $3 == met* ]] || missed=$((missed + 1))
}

# row_header: the columns of row's lines.
row_header() {
  printf '%-30s %-22s %12s   %-22s %12s   %6s   %6s   %s\n' comparison baseline median measured median ratio 'by min' goal
}
