#!/usr/bin/env bash
# A signal while quorvel-batch waits on a pipe, a FIFO or standard input
# that nobody reads or writes: Ctrl-C's SIGINT, SIGTERM and SIGHUP each end
# the wait, and the program, with exit code 130 within a second or so,
# keeping the log's whole lines and replacing no FIFO or link.
#   waits_test.sh <quorvel-batch> <reference log of the classic variant> <work folder> <case>
set -u
program=$1 reference=$2 workdir=$3 case=$4
fail() { echo "FAIL ($case, SIG$signal): $*" >&2; exit 1; }
trap 'jobs -p | xargs -r kill -9 2>/dev/null' EXIT
signal=none
[ -r /proc/self/wchan ] || { echo "no /proc/PID/wchan to see where a process waits: skipped"; exit 77; }

# Fills PAGES of the 16 pages of the pipe on descriptor 3, with NUL bytes.
fill() { dd if=/dev/zero bs=4096 count="$1" status=none >&3 || fail "cannot fill the pipe"; }
# What the pipe on descriptor 3 holds beyond the filling, without waiting for more.
drain() { dd bs=4096 iflag=nonblock status=none <&3 2>/dev/null | tr -d '\0'; }
# Whether a thread of the process sleeps on a pipe or a FIFO, or in a poll of one.
waits() { cat /proc/"$1"/task/*/wchan 2>/dev/null | grep -q -E 'pipe|fifo|partner|poll'; }
# Whether the process catches SIGINT yet (bit 1 of SigCgt): a signal before
# would end it as the system's default does.
catches() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) && [ -n "$mask" ] && (((0x$mask >> 1) & 1))
}
# Until CONDITION holds, while the process PID runs: await PID CONDITION
await() {
  local pid=$1 deadline=$((SECONDS + 60))
  until eval "$2"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before this held: $2: $(cat stderr.txt)"
    [ "$SECONDS" -lt "$deadline" ] || fail "waited in vain for: $2"
    sleep 0.02
  done
}
# Whether the process PID has ended, waited for or not (a zombie).
ended() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
  [ -z "$state" ] || [ "$state" = Z ]
}
# Sends the signal to PID and waits for it, 10 s at most: its exit code in
# `code`, the milliseconds it took to end in `took`.
stop() {
  local start
  start=$(date +%s%N)
  kill "-$signal" "$1"
  for _ in $(seq 1 1000); do
    ended "$1" && break
    sleep 0.01
  done
  took=$((($(date +%s%N) - start) / 1000000))
  if ! ended "$1"; then
    kill -9 "$1"
    fail "it still waited $took ms after the signal"
  fi
  wait "$1"
  code=$?
}
ended_well() {  # ended_well MESSAGE
  [ "$code" -eq 130 ] || fail "exit code $code, expected 130: $(cat stderr.txt)"
  # A second is the aim; the rest is for a sanitized build on a busy machine.
  [ "$took" -lt 3000 ] || fail "it took $took ms to end"
  grep -q -e "$1" stderr.txt || fail "standard error does not say '$1': $(cat stderr.txt)"
  [ -z "$(find . -name '*.part')" ] || fail "partial files are left: $(find . -name '*.part')"
}
# The log's lines are the reference's first ones, each whole.
whole_lines_of_the_run() {
  [ -s "$1" ] || fail "no line of the log was kept"
  [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last kept line is cut short"
  head -n "$(wc -l <"$1")" "$reference" | cmp -s - "$1" || fail "the kept lines are not the run's"
}

for signal in INT TERM HUP; do
  rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
  case $case in
  a_fifo_log_that_nobody_reads)
    mkfifo log.fifo
    "$program" --threshold classic --timelimit 3600 --log log.fifo --bands b.csv 2>stderr.txt &
    pid=$!
    await "$pid" 'catches $pid && waits $pid'
    stop "$pid"
    ended_well 'interrupted while the log "log.fifo" waited for a reader; nothing was run'
    [ -p log.fifo ] || fail "the FIFO was replaced"
    [ ! -e b.csv ] || fail "bands of a run that did not run"
    ;;
  a_log_into_a_full_pipe)
    # Room for one page: the first line takes it, the next waits.
    mkfifo log.fifo && exec 3<>log.fifo && fill 15
    "$program" --threshold classic --timelimit 604800 --log - --bands b.csv >&3 2>stderr.txt &
    pid=$!
    await "$pid" 'waits $pid'
    stop "$pid"
    ended_well 'interrupted at .* of simulated time; the [0-9]* lines\? written so far \(is\|are\) in standard output'
    drain >kept.log
    exec 3>&-
    whole_lines_of_the_run kept.log
    [ ! -e b.csv ] || fail "bands of an interrupted run"
    ;;
  standard_input_that_never_comes)
    mkfifo in.fifo && exec 3<>in.fifo
    "$program" analyse - <&3 2>stderr.txt &
    pid=$!
    await "$pid" 'catches $pid && waits $pid'
    stop "$pid"
    exec 3>&-
    ended_well 'interrupted while reading standard input; nothing was analysed'
    ;;
  a_fifo_log_without_a_writer)
    mkfifo log.fifo
    "$program" analyse log.fifo --bands b.csv 2>stderr.txt &
    pid=$!
    await "$pid" 'catches $pid && waits $pid'
    stop "$pid"
    ended_well 'interrupted while reading log.fifo; nothing was analysed'
    [ ! -e b.csv ] || fail "bands of no log"
    ;;
  profiles_into_a_full_pipe)
    # Through a link of the test's own to the FIFO, which stays a link.
    mkfifo profiles.fifo && exec 3<>profiles.fifo && fill 16 && ln -s profiles.fifo profiles.csv
    "$program" --threshold classic --timelimit 3600 --log run.log --profiles profiles.csv 2>stderr.txt &
    pid=$!
    await "$pid" 'waits $pid'
    stop "$pid"
    exec 3>&-
    ended_well 'interrupted; the run is complete in "run.log", and the result files not yet complete were not written'
    [ -L profiles.csv ] && [ -p profiles.fifo ] || fail "the link or the FIFO was replaced"
    whole_lines_of_the_run run.log
    ;;
  *)
    fail "no such case"
    ;;
  esac
  cd / && rm -rf "$workdir"
done
echo "every wait ended on SIGINT, SIGTERM and SIGHUP"
