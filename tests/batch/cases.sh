# The frame of a test script of one case per call (sourced):
#   SCRIPT <quorvel-batch> <tests/data folder> <work folder> <case>
# sets program, data, workdir, case and reference, starts in an empty work
# folder, and gives fail, run, expect and no_partial_files.
program=$1 data=$2 workdir=$3 case=$4
fail() { echo "FAIL ($case): $*" >&2; exit 1; }
# No process of a case outlives it, whichever way it ends; one left holding
# the test's output would keep the test runner waiting.
trap 'jobs -p | xargs -r kill 2>/dev/null' EXIT

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
reference=$data/reference-classic.log

# Runs the program, keeping its exit code, standard output and error.
run() {
  "$program" "$@" >stdout.txt 2>stderr.txt
  code=$?
}
expect() {  # expect CODE PATTERN: the exit code and a pattern of standard error
  [ "$code" -eq "$1" ] || fail "exit code $code, expected $1: $(cat stderr.txt)"
  grep -q -e "$2" stderr.txt || fail "standard error does not say '$2': $(cat stderr.txt)"
}
no_partial_files() {
  [ -z "$(find . -name '*.part')" ] || fail "partial files are left: $(find . -name '*.part')"
}
