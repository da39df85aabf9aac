# Sourced by the tests that wait for something: a clock in milliseconds, and
# a wait for a condition with a deadline, never for a fixed time.

# Milliseconds on a clock that only goes forward in a test's life.
ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# within MS COMMAND...: true once COMMAND succeeds, tried every 20 ms; false
# when MS milliseconds pass first.
within() {
  local end=$(($(ms) + $1))
  shift
  until "$@"; do
    (($(ms) < end)) || return 1
    sleep 0.02
  done
}
