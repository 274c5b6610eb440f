#!/usr/bin/env bash
# Where quorvel-batch's outputs go: through links to where they point, never
# over a file the command reads or keeps, never a fragment of a line, and no
# temporary file of a dead process left behind. One case per call.
#   outputs_test.sh <quorvel-batch> <tests/data folder> <work folder> <case>
set -u
source "$(dirname "$0")/cases.sh"
short=(--threshold classic --timelimit 300 --quiet)
is_link_to() {  # is_link_to LINK TARGET: still the link it was
  [ -L "$1" ] && [ "$(readlink "$1")" = "$2" ] || fail "$1 is no longer a link to $2"
}

case $case in
results_through_links)
  # A link to a link to a file not there yet, in another folder, then to the
  # file it has become: each output is made there, the links stay.
  # OPTION FILE PATTERN-OF-ITS-CONTENT
  outputs=(
    "--bands|bands.csv|^band,kind,first_m"
    "--laws|laws.json|\"bands_used\""
    "--profiles|profiles.csv|^cell,position_m,"
    "--figure|figure.svg|<svg"
  )
  mkdir at
  for output in "${outputs[@]}"; do
    IFS='|' read -r option file pattern <<<"$output"
    rm -f at/"$file" near "$file"
    ln -s "at/$file" near && ln -s near "$file"
    for pass in absent present; do
      run "${short[@]}" --log run.log "$option" "$file"
      [ "$code" -eq 0 ] || fail "$option through links to a file $pass: exit code $code: $(cat stderr.txt)"
      is_link_to "$file" near
      is_link_to near "at/$file"
      [ -f "at/$file" ] && grep -q -e "$pattern" "at/$file" || fail "$option did not reach at/$file ($pass)"
    done
  done
  # The job script of a sweep, the same way.
  ln -s at/job.sh job.sh
  run sweep --timelimit 300 --out runs --emit-slurm job.sh --quiet
  [ "$code" -eq 0 ] || fail "--emit-slurm through a link: exit code $code: $(cat stderr.txt)"
  is_link_to job.sh at/job.sh
  grep -q '^#SBATCH --array=1-1$' at/job.sh || fail "the job script did not reach at/job.sh"
  # A link to standard output, a file opened with > and >>, and a pipe: the
  # bands go where standard output goes, after what is there.
  ln -s /proc/self/fd/1 out
  "$program" "${short[@]}" --log run.log --bands out >out.csv 2>stderr.txt || fail "into a file: $(cat stderr.txt)"
  is_link_to out /proc/self/fd/1
  grep -q '^band,kind,first_m' out.csv || fail "the bands are not in the file standard output went to"
  echo earlier >appended.csv
  "$program" "${short[@]}" --log run.log --bands out >>appended.csv 2>stderr.txt || fail "appended: $(cat stderr.txt)"
  { echo earlier && cat out.csv; } | cmp -s - appended.csv || fail "the bands did not follow what >> kept"
  "$program" "${short[@]}" --log run.log --bands out 2>stderr.txt | cat >piped.csv
  cmp -s piped.csv out.csv || fail "the bands through the pipe are not the file's: $(cat stderr.txt)"
  no_partial_files
  ;;
links_that_lead_nowhere)
  # A loop, and a link into a folder that is not there: NAME|MESSAGE.
  ln -s loop.b loop.a && ln -s loop.a loop.b && ln -s no/such/folder/b.csv lost
  for entry in "loop.a|its link leads to no file's name (" "lost|No such file or directory"; do
    name=${entry%%|*}
    run "${short[@]}" --log run.log --bands "$name"
    expect 1 "cannot create \"$name\": ${entry#*|}"
    [ ! -e run.log ] || fail "the run went ahead past $name"
    [ -L "$name" ] || fail "$name was replaced"
  done
  [ ! -e no ] || fail "a folder was made for the link"
  ;;
outputs_over_inputs)
  "$program" "${short[@]}" --log run.log --snapshots snaps --snapshot-every 60 || fail "cannot make the snapshots"
  "$program" sweep --timelimit 300 --out runs --quiet || fail "cannot make the sweep"
  folder=$(echo runs/0*)
  echo '{"timelimit_s": 300}' >model.json
  ln model.json hard.json && ln -s model.json soft.json
  cp "$data/measured-example.csv" measured.csv
  # ARGUMENTS|PATTERN: each refused before anything is written, naming both.
  cases=(
    "--model model.json --bands model.json|--bands: the same file as --model, 'model.json'"
    "--model model.json --log ./model.json|--log: the same file as --model, './model.json'"
    "--model model.json --laws hard.json|--laws: the same file as --model, 'hard.json'"
    "--model model.json --profiles soft.json|--profiles: the same file as --model, 'soft.json'"
    "--model model.json --log run2.log --snapshots model.json|--snapshots: the same file as --model"
    "analyse run.log --model model.json --laws model.json|--laws: the same file as --model, 'model.json'"
    "analyse $folder/ccdata_temp_result.txt --laws $folder/run.json|--laws: the same file as the run's record beside the log"
    "analyse run.log --snapshots snaps --kymograph k.svg --bands snaps/t.npy|--bands: the same file as --snapshots, 'snaps/t.npy'"
    "analyse --measured measured.csv --model model.json --bands soft.json|--bands: the same file as --model, 'soft.json'"
    "analyse --measured measured.csv --laws ./measured.csv|--laws: the same file as --measured, './measured.csv'"
    "sweep --timelimit 300 --out runs --emit-slurm runs/convergence.csv|--emit-slurm: \"runs/convergence.csv\" is the sweep's convergence.csv"
    "sweep --timelimit 300 --out runs --model model.json --emit-slurm hard.json|--emit-slurm: the same file as --model, \"hard.json\""
    "sweep --out runs --model $folder/run.json|--model: \"$folder/run.json\" is in the folder of run 1, which the sweep writes"
    "sweep --out runs --model $folder/run.json --emit-slurm job.sh|--model: \"$folder/run.json\" is in the folder of run 1"
    "sweep --timelimit 300 --out runs --model planted.json|--model: \"planted.json\" is the sweep's \"runs/summary.csv\""
    "sweep --timelimit 300 --out runs --emit-slurm to-convergence|--emit-slurm: \"to-convergence\" is the sweep's convergence.csv"
    "sweep --timelimit 300 --out runs --emit-slurm to-record|--emit-slurm: \"to-record\" is in the folder of run 1"
    "sweep --timelimit 300 --out runs --emit-slurm grid.json|--emit-slurm: \"grid.json\" is the sweep's \"runs/sweep.json\""
  )
  # Links to files of the sweep, one not there yet, and a hard link.
  ln -s runs/convergence.csv to-convergence && ln -s "$PWD/$folder/run.json" to-record && ln runs/sweep.json grid.json
  # The sweep's summary, planted as a link to a model file, which its next
  # summary would be written through.
  cp model.json planted.json && cp planted.json planted.before && ln -sf ../planted.json runs/summary.csv
  cp -r snaps snaps.before && cp -r runs runs.before && cp model.json model.before && cp measured.csv measured.before
  for entry in "${cases[@]}"; do
    read -r -a arguments <<<"${entry%%|*}"
    run "${arguments[@]}"
    expect 2 "${entry#*|}"
  done
  cmp -s model.json model.before && cmp -s measured.csv measured.before && cmp -s planted.json planted.before ||
    fail "an input was changed"
  diff -r snaps snaps.before >/dev/null || fail "the snapshots were changed"
  diff -r runs runs.before >/dev/null || fail "the sweep's folder was changed"
  [ ! -e job.sh ] && [ ! -e run2.log ] && [ ! -e k.svg ] || fail "a refused command wrote an output"
  ;;
leftovers_of_dead_processes)
  # A process that has ended, whose temporary files nobody else would remove,
  # and this shell, which runs: its files are its work in progress.
  (exit 0) &
  dead=$!
  wait "$dead"
  left() { echo "$1.$dead-0-0123abcd.part"; }
  live() { echo "$1.$$-0-0123abcd.part"; }
  touch "$(left b.csv)" "$(left laws.json)" "$(live b.csv)" "$(left other.csv)" b.csv.not-a-temporary.part
  run "${short[@]}" --log run.log --bands b.csv --laws laws.json
  [ "$code" -eq 0 ] || fail "exit code $code: $(cat stderr.txt)"
  [ ! -e "$(left b.csv)" ] && [ ! -e "$(left laws.json)" ] || fail "a dead process's temporary files are left"
  [ -e "$(live b.csv)" ] || fail "a live process's temporary file was removed"
  [ -e "$(left other.csv)" ] && [ -e b.csv.not-a-temporary.part ] || fail "files of no output of this run were removed"
  "$program" sweep --timelimit 300 --out runs --quiet || fail "cannot make the sweep"
  folder=$(echo runs/0*)
  touch "$(left runs/summary.csv)" "$(left "$folder/bands.csv")"
  rm "$folder/run.json"
  run sweep --timelimit 300 --out runs --quiet
  [ "$code" -eq 0 ] || fail "the sweep's resume: exit code $code: $(cat stderr.txt)"
  for file in runs/summary.csv "$folder/bands.csv"; do
    [ ! -e "$(left "$file")" ] || fail "a dead process's $(left "$file") is left"
  done
  ;;
a_file_size_limit_keeps_whole_lines)
  # 1 kB: the classic run's log is longer, and a line would be cut short.
  (ulimit -f 1 && "$program" --threshold classic --timelimit 604800 --log run.log >stdout.txt 2>stderr.txt)
  code=$?
  expect 1 'writing the log "run.log" failed after [0-9]* lines'
  [ "$(tail -c 1 run.log | od -An -c | tr -d ' ')" = '\n' ] || fail "the log ends in a fragment of a line"
  lines=$(wc -l <run.log)
  head -n "$lines" "$reference" | cmp -s - run.log || fail "the kept lines are not the run's"
  grep -q "failed after $lines lines" stderr.txt || fail "the message does not tell the $lines lines: $(cat stderr.txt)"
  run analyse run.log
  [ "$code" -eq 0 ] || fail "the kept log cannot be analysed: $(cat stderr.txt)"
  ;;
*)
  fail "no such case"
  ;;
esac
cd / && rm -rf "$workdir"
