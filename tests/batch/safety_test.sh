#!/usr/bin/env bash
# What a hostile or unlucky user can do to quorvel-batch's results, one case
# per call: each ends with the data intact and a clear message.
#   safety_test.sh <quorvel-batch> <tests/data folder> <work folder> <case>
set -u
source "$(dirname "$0")/cases.sh"
short=(--threshold classic --timelimit 300)  # the first band forms after a minute
# Waits until the command succeeds while the program of the process PID runs:
#   await PID COMMAND...
# A program that has ended before is not waited for in vain, the case fails
# at once. A week-long run takes a minute and more in an unoptimised or
# sanitized build on a busy machine, so the bound is well inside the test's
# own timeout but far beyond any such run.
await() {
  local pid=$1 deadline=$((SECONDS + 480))
  shift
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      "$@" && return 0
      wait "$pid"
      fail "the program ended with exit code $? before this held: $*"
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "waited in vain for: $*"
    sleep 0.02
  done
}
log_has_lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }

case $case in
analyse_into_its_own_log)
  cp "$reference" in.log
  run analyse in.log --bands "$PWD/in.log"
  expect 2 "--bands: the same file as the log"
  cmp -s in.log "$reference" || fail "the log was changed"
  ;;
bands_over_the_runs_log)
  run "${short[@]}" --log run.log --bands "$PWD/./run.log"
  expect 2 "--bands: the same file as --log"
  [ ! -e run.log ] || fail "the run went ahead"
  ;;
profiles_over_the_bands)
  mkdir sub
  run "${short[@]}" --bands r.csv --profiles "$PWD/sub/../r.csv"
  expect 2 "--profiles: the same file as --bands"
  ;;
a_log_named_like_a_temporary_file)
  cp "$reference" b.csv.part
  run analyse b.csv.part --bands b.csv
  [ "$code" -eq 0 ] || fail "exit code $code: $(cat stderr.txt)"
  cmp -s b.csv.part "$reference" || fail "the log b.csv.part was destroyed"
  grep -q '^37,band,' b.csv || fail "b.csv is not the log's bands"
  ;;
a_refused_run_leaves_the_running_ones_files)
  "$program" --threshold classic --timelimit 1209600 --log a.log --bands b.csv --quiet 2>first.txt &
  first=$!
  await "$first" log_has_lines a.log 1
  run --threshold classic --timelimit 1209600 --log a.log --bands b.csv
  expect 1 "in use by another run"
  wait "$first" || fail "the first run failed: $(cat first.txt)"
  grep -q '^37,band,' b.csv || fail "the first run's bands are not whole"
  no_partial_files
  ;;
two_runs_into_one_bands_file)
  "$program" --threshold classic --timelimit 1209600 --log a.log --bands b.csv --quiet 2>first.txt &
  first=$!
  await "$first" log_has_lines a.log 1
  run --threshold time --timelimit 1209600 --log b.log --bands b.csv --quiet
  [ "$code" -eq 0 ] || fail "the second run failed: $(cat stderr.txt)"
  wait "$first" || fail "the first run failed: $(cat first.txt)"
  "$program" analyse a.log --bands of-a.csv --quiet || fail "cannot analyse a.log"
  "$program" analyse b.log --bands of-b.csv --quiet || fail "cannot analyse b.log"
  # The run's bands hold their final precipitate, which a log alone has not.
  cut -d, -f1-9 b.csv >b-of-the-log.csv
  cut -d, -f1-9 of-a.csv >a-of-the-log.csv
  cut -d, -f1-9 of-b.csv >bb-of-the-log.csv
  cmp -s b-of-the-log.csv a-of-the-log.csv || cmp -s b-of-the-log.csv bb-of-the-log.csv ||
    fail "b.csv mixes the rows of the two runs"
  no_partial_files
  ;;
two_sweeps_into_one_folder)
  sweep=(sweep --threshold classic --inconc 0.03:0.04:3 --out runs --jobs 1 --quiet)
  "$program" "${sweep[@]}" 2>first.txt &
  first=$!
  await "$first" compgen -G 'runs/0*' >/dev/null
  run "${sweep[@]}"
  expect 1 'the sweep folder "runs" is in use by another sweep'
  wait "$first" || fail "the first sweep failed: $(cat first.txt)"
  [ "$(wc -l <runs/summary.csv)" -eq 4 ] || fail "the summary has not a row per run"
  for folder in runs/0*/; do
    bands=$(grep -c ',band,' "$folder/bands.csv")
    grep -q "^[0-9]*,$(basename "$folder"),classic,[^,]*,[^,]*,[^,]*,[^,]*,true,,$bands," runs/summary.csv ||
      fail "the summary's bands of $folder are not its $bands"
  done
  ;;
tasks_of_a_scheduler_side_by_side)
  sweep=(sweep --threshold classic --inconc 0.03,0.04 --timelimit 86400 --out runs --quiet)
  "$program" "${sweep[@]}" --run-index 1 2>first.txt &
  first=$!
  run "${sweep[@]}" --run-index 2
  [ "$code" -eq 0 ] || fail "task 2 failed: $(cat stderr.txt)"
  wait "$first" || fail "task 1 failed: $(cat first.txt)"
  run "${sweep[@]}"
  [ "$code" -eq 0 ] || fail "the summary step failed: $(cat stderr.txt)"
  [ "$(wc -l <runs/summary.csv)" -eq 3 ] || fail "the summary has not a row per run"
  ;;
bands_through_a_link_to_a_device)
  ln -s /dev/null out.csv
  run "${short[@]}" --bands out.csv
  [ "$code" -eq 0 ] || fail "exit code $code: $(cat stderr.txt)"
  [ -L out.csv ] && [ "$(readlink out.csv)" = /dev/null ] || fail "the link was replaced"
  [ -c /dev/null ] || fail "/dev/null is no longer a device"
  ;;
bands_into_a_fifo)
  mkfifo bands.fifo
  # The read end is open before the program looks for a reader; it is opened
  # read-write so that the shell does not block, and the write end is let go
  # once the program has ended, so that the reader then meets the end.
  exec 3<>bands.fifo
  run "${short[@]}" --bands bands.fifo
  exec 4<bands.fifo 3>&-
  timeout 10 cat <&4 >got.csv || fail "the FIFO could not be read to its end"
  exec 4<&-
  [ "$code" -eq 0 ] || fail "exit code $code: $(cat stderr.txt)"
  [ -p bands.fifo ] || fail "the FIFO was replaced"
  grep -q '^band,kind,first_m' got.csv || fail "the reader got no bands"
  ;;
bands_into_a_folder)
  mkdir adir
  run "${short[@]}" --bands adir
  expect 1 'cannot create "adir": it is a folder'
  [ ! -e ccdata_temp_result.txt ] || fail "the run went ahead"
  ;;
analyse_a_device_without_end)
  # The memory a run needs and no more; sanitizers reserve far more address space.
  [ -n "${QUORVEL_SANITIZED:-}" ] || ulimit -v 400000
  run analyse /dev/zero
  expect 2 "/dev/zero: more than 1048576 bytes, more than the log of any run can be: not a band-onset log"
  ;;
a_file_size_limit)
  (ulimit -f 1 && "$program" --threshold classic --bands b.csv >stdout.txt 2>stderr.txt)
  code=$?
  expect 1 'writing the log "ccdata_temp_result.txt" failed after [0-9]* lines: .*; the run was stopped at'
  [ ! -e b.csv ] || fail "bands of an incomplete log"
  no_partial_files
  ;;
a_hangup_during_a_run)
  "$program" --threshold classic --timelimit 6048000 --bands b.csv 2>stderr.txt &
  pid=$!
  await "$pid" log_has_lines ccdata_temp_result.txt 20
  kill -HUP "$pid"
  wait "$pid"
  code=$?
  expect 130 "interrupted at .* of simulated time"
  lines=$(wc -l <ccdata_temp_result.txt)
  head -n "$lines" "$reference" | cmp -s - ccdata_temp_result.txt || fail "the kept lines are not the run's"
  [ ! -e b.csv ] || fail "bands of an interrupted run"
  no_partial_files
  ;;
a_hangup_during_a_sweep)
  "$program" sweep --threshold classic --inconc 0.03:0.04:3 --out runs --jobs 1 2>stderr.txt &
  pid=$!
  await "$pid" compgen -G 'runs/*/run.json' >/dev/null
  kill -HUP "$pid"
  wait "$pid"
  code=$?
  expect 130 "interrupted; [0-9]* of 3 runs \(is\|are\) complete"
  for folder in runs/0*/; do
    [ -f "$folder/run.json" ] || fail "$folder is a half-run folder"
  done
  no_partial_files
  ;;
a_log_that_cannot_be_read_back)
  # A pipe, a FIFO and a device as the log: the bands and the laws come from
  # the run itself and are those of a log in a file. Each run is bounded in
  # time, so that one that waited for its own log to be read back would fail
  # the case instead of holding it up.
  ten_hours=(--threshold classic --timelimit 36000 --quiet)
  results() { echo "--bands $1.csv --laws $1.json"; }
  run "${ten_hours[@]}" --log file.log $(results file)
  [ "$code" -eq 0 ] || fail "into a file: exit code $code: $(cat stderr.txt)"
  grep -q '^19,band,' file.csv || fail "the run's bands are not whole: $(cat file.csv)"
  timeout -k 5 60 "$program" "${ten_hours[@]}" --log /dev/stdout $(results pipe) 2>stderr.txt | cat >pipe.log
  code=${PIPESTATUS[0]}
  [ "$code" -eq 0 ] || fail "into a pipe: exit code $code: $(cat stderr.txt)"
  mkfifo log.fifo
  timeout -k 5 60 cat log.fifo >fifo.log &
  reader=$!
  timeout -k 5 60 "$program" "${ten_hours[@]}" --log log.fifo $(results fifo) 2>stderr.txt
  code=$?
  wait "$reader" || fail "the FIFO could not be read to its end"
  [ "$code" -eq 0 ] || fail "into a FIFO: exit code $code: $(cat stderr.txt)"
  timeout -k 5 60 "$program" "${ten_hours[@]}" --log /dev/null $(results null) 2>stderr.txt
  code=$?
  [ "$code" -eq 0 ] || fail "into /dev/null: exit code $code: $(cat stderr.txt)"
  for log in pipe fifo; do
    cmp -s "$log.log" file.log || fail "the log through the $log is not the file's"
  done
  for kind in pipe fifo null; do
    cmp -s "$kind.csv" file.csv || fail "the bands of the $kind log are not the file's: $(diff "$kind.csv" file.csv)"
    cmp -s "$kind.json" file.json || fail "the laws of the $kind log are not the file's"
  done
  no_partial_files
  ;;
a_fifo_in_place_of_a_run_record)
  folder=runs/001-time-in0.036-out0.34-dc1e-11
  mkdir -p "$folder" && mkfifo "$folder/run.json"
  timeout 60 "$program" sweep --timelimit 300 --out runs >stdout.txt 2>stderr.txt
  code=$?
  expect 2 "is not a run record (cannot read .*: not a regular file)"
  [ -p "$folder/run.json" ] || fail "the FIFO was replaced"
  ;;
a_log_held_by_another_run)
  exec 9>ccdata_temp_result.txt && flock -n 9 || fail "cannot hold the log"
  run "${short[@]}"
  exec 9>&-
  expect 1 'cannot create the log "ccdata_temp_result.txt": in use by another run ('
  ;;
a_record_edited_by_hand)
  "$program" sweep --timelimit 300 --out runs --quiet || fail "the sweep failed"
  record=$(echo runs/0*/run.json)
  sed -i 's/"bands": [0-9]*/"bands": 3000000000/' "$record"
  run sweep --timelimit 300 --out runs
  expect 2 "is not a run record (bands: 3000000000 is not a count from 0 to 1800)"
  sed -i 's/"bands": 3000000000/"bands": 0/; s/"pattern": "[^"]*"/"pattern": "odd, \\"quoted\\"\\nand broken"/' "$record"
  run sweep --timelimit 300 --out runs
  [ "$code" -eq 0 ] || fail "exit code $code: $(cat stderr.txt)"
  grep -q ',"odd, ""quoted""$' runs/summary.csv || fail "the text is not quoted: $(cat runs/summary.csv)"
  ;;
durable_before_declared_complete)
  # The order of the system calls that a power cut could interrupt: the log
  # and the bands are on the disk, under their names, before run.json is.
  # LeakSanitizer cannot work under a tracer, and says so by aborting.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -y -e trace=fsync,rename -o trace.txt "$program" sweep --timelimit 300 --out runs --quiet ||
    fail "the sweep failed"
  at() { grep -n -m 1 -e "$1" trace.txt | cut -d: -f1; }
  log=$(at 'fsync([0-9]*<[^>]*/ccdata_temp_result.txt>)')
  bands=$(at 'fsync([0-9]*<[^>]*/bands.csv\.[^>]*\.part>)')
  bandsNamed=$(at 'rename(".*bands.csv\.[^"]*\.part", ".*/bands.csv")')
  record=$(at 'fsync([0-9]*<[^>]*/run.json\.[^>]*\.part>)')
  recordNamed=$(at 'rename(".*run.json\.[^"]*\.part", ".*/run.json")')
  folderAfter=$(awk -v after="$recordNamed" 'NR > after && /fsync\([0-9]*<[^>]*dc1e-11>\)/ { print NR; exit }' trace.txt)
  for step in log bands bandsNamed record recordNamed folderAfter; do
    [ -n "${!step}" ] || fail "no $step in the trace: $(cat trace.txt)"
  done
  [ "$log" -lt "$recordNamed" ] && [ "$bands" -lt "$bandsNamed" ] && [ "$bandsNamed" -lt "$record" ] &&
    [ "$record" -lt "$recordNamed" ] || fail "run.json is named before what it declares is durable: $(cat trace.txt)"
  ;;
*)
  fail "no such case"
  ;;
esac
cd / && rm -rf "$workdir"
