# suite_stats.sh SUITE BIN
# suite's p-values and intervals from 5 to 2000 runs a side, against SciPy's
# computation of the same tests (see stats.py).
set -u
here=$(dirname "$0")
. "$here/need.sh"
need scipy
exec "$scipy_python" "$here/stats.py" "$1" "$2"
