#!/usr/bin/env bash
# Inputs that once made quorvel-batch run without end, exhaust its memory or
# its stack, and signals during an analysis: each case ends in bounded time
# with a clear exit code and no partial file left.
#   bounds_test.sh <quorvel-batch> <tests/data folder> <work folder> <case>
set -u
program=$1 data=$2 workdir=$3 case=$4
fail() { echo "FAIL ($case): $*" >&2; exit 1; }
trap 'jobs -p | xargs -r kill -KILL 2>/dev/null' EXIT

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
cp "$data/reference-classic.log" in.log || fail "cannot copy the log"

no_partial_files() {
  [ -z "$(find . -name '*.part')" ] || fail "partial files are left: $(find . -name '*.part')"
}

# A .npy header of version 1.0 for SHAPE ("(n,)" or "(n, 1800)"), 128 bytes.
npy_header() {
  local dict="{'descr': '<f8', 'fortran_order': False, 'shape': $1, }"
  printf '\223NUMPY\001\000\166\000%-117s\n' "$dict"
}
# t.npy of the ROWS times 0, 1, 2, ... s, as little-endian doubles.
times_npy() {
  npy_header "($1,)" >"$2"
  perl -e 'for (my $i = 0; $i < $ARGV[0]; $i += 65536) { print pack("d<*", $i .. $i + 65535) }' "$1" >>"$2"
}
# A sparse array of zeros: its header, then a hole to the length it declares.
sparse_npy() {  # sparse_npy ROWS FILE
  npy_header "($1, 1800)" >"$2"
  truncate -s $((128 + 8 * 1800 * $1)) "$2" || fail "cannot extend $2"
}

case $case in
a_signal_during_an_analysis)
  # 2^23 rows of p, 120 GB of holes: reading them all takes minutes (38 s
  # for an eighth of them here), an interrupt between two rows ends it at once.
  mkdir snap && times_npy 8388608 snap/t.npy && sparse_npy 8388608 snap/p.npy
  for signal in TERM INT HUP; do
    rm -f k.png
    "$program" analyse in.log --snapshots snap --kymograph k.png --quiet >stdout.txt 2>stderr.txt &
    pid=$!
    # Until it reads the rows, with its result file open beside its target.
    deadline=$((SECONDS + 120))
    until [ -n "$(find . -name 'k.png.*.part')" ]; do
      kill -0 "$pid" 2>/dev/null || fail "analyse ended before its rows were read: $(cat stderr.txt)"
      [ "$SECONDS" -lt "$deadline" ] || fail "no partial file appeared"
      sleep 0.02
    done
    kill -"$signal" "$pid"
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null; do
      [ "$SECONDS" -lt "$deadline" ] || fail "SIG$signal did not end analyse between two rows"
      sleep 0.02
    done
    wait "$pid"
    code=$?
    [ "$code" -eq 130 ] || fail "SIG$signal: exit code $code, expected 130: $(cat stderr.txt)"
    grep -q "interrupted; the result files not yet complete were not written" stderr.txt ||
      fail "SIG$signal: standard error does not say it was interrupted: $(cat stderr.txt)"
    [ ! -e k.png ] || fail "SIG$signal: a picture was written"
    no_partial_files
  done
  rm -r snap  # 64 MB, and a sparse file of 120 GB that copies of the build would fill in
  ;;
a_sparse_file_of_a_billion_times)
  # 412 KB on the disk, 8 GB as the header has it; a limit on the address
  # space turns memory taken for all of it into a failure, not a slow machine.
  mkdir snap && sparse_npy 2 snap/p.npy
  npy_header "(1073741824,)" >snap/t.npy && truncate -s $((128 + 8 * 1073741824)) snap/t.npy
  limit=""
  [ -z "${QUORVEL_SANITIZED:-}" ] && limit="ulimit -v 4000000;"
  bash -c "$limit exec timeout 60 \"\$@\"" - "$program" analyse in.log --snapshots snap --kymograph k.png \
    >stdout.txt 2>stderr.txt
  code=$?
  [ "$code" -eq 2 ] || fail "exit code $code, expected 2: $(cat stderr.txt)"
  grep -q 'snap/p.npy: expected the shape (1073741824, 1800)' stderr.txt || fail "no reason given: $(cat stderr.txt)"
  # Times and rows that agree, 2^26 of them in holes: the times fail at once.
  npy_header "(67108864,)" >snap/t.npy && truncate -s $((128 + 8 * 67108864)) snap/t.npy
  sparse_npy 67108864 snap/p.npy
  bash -c "$limit exec timeout 60 \"\$@\"" - "$program" analyse in.log --snapshots snap --kymograph k.png \
    >stdout.txt 2>stderr.txt
  code=$?
  [ "$code" -eq 2 ] || fail "with p as sparse: exit code $code, expected 2: $(cat stderr.txt)"
  grep -q 'snap/t.npy: the times do not rise at row 1' stderr.txt || fail "no reason given: $(cat stderr.txt)"
  [ ! -e k.png ] || fail "a picture was written"
  no_partial_files
  rm -r snap
  ;;
a_record_nested_without_end)
  "$program" sweep --threshold classic --timelimit 300 --out runs --quiet || fail "the sweep failed"
  record=$(echo runs/0*/run.json)
  # 100 000 nested arrays where the run's number belongs, 200 KB: the
  # message about a count that is none once wrote them out by recursion.
  perl -0pi -e 's/"run": \d+/"\"run\": " . "[" x 100000 . "]" x 100000/e' "$record"
  grep -q '"run": \[\[\[' "$record" || fail "the record was not edited"
  timeout 60 "$program" sweep --threshold classic --timelimit 300 --out runs >stdout.txt 2>stderr.txt
  code=$?
  [ "$code" -eq 2 ] || fail "exit code $code, expected 2: $(cat stderr.txt)"
  grep -q "\"$record\" is not a run record (arrays or objects nested more than 32 deep)" stderr.txt ||
    fail "the record is not named: $(cat stderr.txt)"
  ;;
*)
  fail "no such case"
  ;;
esac
exit 0
