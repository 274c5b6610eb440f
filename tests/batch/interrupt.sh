# A signal at a chosen moment, for the interrupt tests (sourced).
#   interrupt_when TRIES PAUSE CONDITION COMMAND...
# starts COMMAND in the background, looks up to TRIES times, PAUSE seconds
# apart, whether the shell test CONDITION holds yet, then sends $SIGNAL
# (INT, as Ctrl-C does, unless told) and returns COMMAND's exit code. A
# COMMAND that ends before CONDITION holds is not waited for in vain: that
# is said on standard error and its exit code returned at once.
interrupt_when() {
  local tries=$1 pause=$2 condition=$3
  shift 3
  "$@" &
  local pid=$!
  local held=""
  for _ in $(seq 1 "$tries"); do
    eval "$condition" && held=1 && break
    if ! kill -0 "$pid" 2>/dev/null; then
      eval "$condition" && held=1 && break
      wait "$pid"
      local code=$?
      echo "interrupt_when: $1 ended with exit code $code before this held: $condition" >&2
      return "$code"
    fi
    sleep "$pause"
  done
  [ -n "$held" ] || echo "interrupt_when: this did not hold after $tries tries: $condition" >&2
  kill "-${SIGNAL:-INT}" "$pid"
  wait "$pid"
}

# Whether the file holds at least that many lines.
has_lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
