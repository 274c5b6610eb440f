# Ctrl-C at a chosen moment, for the interrupt tests (sourced).
#   interrupt_when TRIES PAUSE CONDITION COMMAND...
# starts COMMAND in the background, looks up to TRIES times, PAUSE seconds
# apart, whether the shell test CONDITION holds yet, then sends SIGINT, as
# Ctrl-C does, and returns COMMAND's exit code.
interrupt_when() {
  local tries=$1 pause=$2 condition=$3
  shift 3
  "$@" &
  local pid=$!
  for _ in $(seq 1 "$tries"); do
    eval "$condition" && break
    sleep "$pause"
  done
  kill -INT "$pid"
  wait "$pid"
}

# Whether the file holds at least that many lines.
has_lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
