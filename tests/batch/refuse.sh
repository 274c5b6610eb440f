# A command that must be refused, for the test scripts (sourced; they set
# $program and fail):
#   refuse EXPECTED-STDERR-PATTERN ARGS...
# runs the program with ARGS and fails unless it exits with 2 and says so.
refuse() {
  local pattern=$1
  shift
  "$program" "$@" >/dev/null 2>refused.txt
  local code=$?
  [ "$code" -eq 2 ] || fail "exit code $code, expected 2, for $*: $(cat refused.txt)"
  grep -q -- "$pattern" refused.txt || fail "for $*: expected '$pattern', got: $(cat refused.txt)"
}
