#!/usr/bin/env bash
# "-" as the log: a run writes it to standard output, whatever that is, and
# analyse reads it from standard input, whatever that is, up to the limit of
# a log file and checked as a file's text.
#   standard_streams_test.sh <quorvel-batch> <tests/data folder> <work folder>
set -u
program=$1 data=$2 workdir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'jobs -p | xargs -r kill -KILL 2>/dev/null' EXIT

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
reference=$data/reference-classic.log

# A run's log through a pipe into analyse: the same laws as the file's.
"$program" --threshold classic --log - 2>run.err | "$program" analyse - --laws piped.json >piped.out 2>piped.err ||
  fail "the run piped into analyse failed: $(cat run.err piped.err)"
"$program" analyse "$reference" --laws file.json >/dev/null || fail "analyse of the reference log failed"
cmp -s piped.json file.json || fail "the laws of the piped log differ from the file's"
grep -q '^log: standard input, 54 lines$' piped.out || fail "analyse does not name standard input: $(cat piped.out)"
# The run's report went to standard error, out of the log's way.
grep -q '^log lines written: 54 ' run.err || fail "the run's report is not on standard error: $(cat run.err)"
[ ! -e ccdata_temp_result.txt ] && [ ! -e ./- ] || fail "a log file was created beside standard output"

# Standard output appended to a file: the log follows what was there, which
# is neither truncated nor overwritten.
echo "before" >appended.log
"$program" --threshold classic --log - --quiet >>appended.log || fail "the run onto an appended file failed"
{ echo "before"; cat "$reference"; } | cmp -s - appended.log || fail "the log appended to a file is not the file's"

# A FIFO as standard input is read to its end, as a file is.
mkfifo in.fifo || fail "cannot make a FIFO"
cat "$reference" >in.fifo &
"$program" analyse - --laws fifo.json <in.fifo >/dev/null || fail "analyse of a FIFO on standard input failed"
wait
cmp -s fifo.json file.json || fail "the laws read from a FIFO differ from the file's"

# Endless input stops at the limit of a log, read once.
head -c 3000000 /dev/zero | "$program" analyse - 2>zero.err
code=$?
[ "$code" = 2 ] || fail "analyse of 3 MB of zeros on standard input exited $code, not 2"
grep -q "^quorvel-batch: standard input: more than 1048576 bytes" zero.err || fail "no limit named: $(cat zero.err)"
timeout 20 "$program" analyse - </dev/zero 2>endless.err
code=$?
[ "$code" = 2 ] || fail "analyse of /dev/zero on standard input exited $code, not 2"
# A log whose lines go on past the limit.
yes "0.001000 60.000000" | timeout 20 "$program" analyse - 2>long.err
code=$?
[ "$code" = 2 ] || fail "analyse of an endless log exited $code, not 2"
grep -q "^quorvel-batch: standard input:2: the cell at 0.001000 m had its first precipitate already on line 1$" \
  long.err || fail "the first fault of the endless log is not named: $(cat long.err)"

# No standard input at all is a file that cannot be read.
"$program" analyse - <&- 2>closed.err
code=$?
[ "$code" = 2 ] || fail "analyse without standard input exited $code, not 2"
grep -q "^quorvel-batch: cannot read standard input: " closed.err || fail "closed input not named: $(cat closed.err)"

# A terminal as standard input is refused at once: waiting there for typed
# lines would outlast even Ctrl-C. Under script(1) where it is installed.
if command -v script >/dev/null; then
  told=$(timeout 20 script -qec "'$program' analyse -" /dev/null </dev/null)
  code=$?
  [ "$code" = 2 ] || fail "analyse of a terminal exited $code, not 2: $told"
  [[ $told == "quorvel-batch: cannot read standard input: it is a terminal; "* ]] || fail "terminal not named: $told"
fi

# No standard output: the log cannot be created, exit 1.
"$program" --timelimit 25 --log - >&- 2>no-output.err
code=$?
[ "$code" = 1 ] || fail "a run without standard output for its log exited $code, not 1"
grep -q '^quorvel-batch: cannot create the log "-": ' no-output.err || fail "no log named: $(cat no-output.err)"
exit 0
