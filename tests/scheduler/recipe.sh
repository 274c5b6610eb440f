# shellcheck shell=bash
# docs/clusters.md's recipes for a scheduler, read from the page itself so that
# what the tests run is what a user copies. Sourced by the scheduler tests.

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

# Four runs of one simulated day: bands enough for every law column, and
# quick even under the sanitizers.
small_grid=(--threshold time,classic --inconc 0.02:0.05:2 --timelimit 86400)
small_runs=4

# The code block that follows the line
#   <!-- tests/scheduler runs this recipe: NAME -->
# in the page, without its fences.
recipe() {
  local readme=$1 name=$2 text
  text=$(awk -v marker="<!-- tests/scheduler runs this recipe: $name -->" '
    $0 == marker { state = 1; next }
    state == 1 { if ($0 != "```") exit; state = 2; next }
    state == 2 && $0 == "```" { state = 3; exit }
    state == 2 { print }
    END { exit state == 3 ? 0 : 1 }
  ' "$readme") || fail "no code block after '<!-- tests/scheduler runs this recipe: $name -->' in $readme"
  printf '%s\n' "$text"
}

# The grid of the recipe's sweep commands (all of them must have the same),
# and the folder they write into.
recipe_grid() {
  local grids
  grids=$(sed -nE 's/.*quorvel-batch sweep (.*) --out .*/\1/p' <<<"$1" | sort -u)
  [ -n "$grids" ] || fail "the recipe has no 'quorvel-batch sweep ... --out DIR' command: $1"
  [ "$(wc -l <<<"$grids")" -eq 1 ] || fail "the recipe's sweep commands differ in their grid: $grids"
  printf '%s\n' "$grids"
}
recipe_out() { sed -nE "s/.*quorvel-batch sweep .* --out ([^ '\"]+).*/\\1/p" <<<"$1" | head -n 1; }

# The recipe with the small grid in place of its own.
shrunk() {
  sed -E "s/(quorvel-batch sweep ).* --out /\1${small_grid[*]} --out /" <<<"$1"
}

# A fresh work folder, the current one from here on, and quorvel-batch on
# the PATH by its name, as the recipes call it.
enter_workdir() {
  local program=$1 workdir=$2
  rm -rf "$workdir" && mkdir -p "$workdir/bin" && cd "$workdir" || fail "cannot prepare $workdir"
  ln -s "$program" bin/quorvel-batch || fail "cannot link $program"
  PATH="$workdir/bin:$PATH"
  export PATH
}

# A sweep of the small grid in one go, into another folder, must have made
# the same runs: logs and bands to the byte, the same summary rows but for
# each run's wall time, and the same files beside them; the report pages,
# which name their folder, date and wall times, link every run.
compare_with_plain_sweep() {
  local out=$1 entry name file
  quorvel-batch sweep "${small_grid[@]}" --out plain --quiet || fail "the plain sweep failed"
  [ "$(ls "$out")" = "$(ls plain)" ] || fail "the folders differ: $(ls "$out") against $(ls plain)"
  [ "$(head -n 1 plain/summary.csv | sed 's/.*,//')" = wall_s ] || fail "the summary's last column is no longer wall_s"
  [ "$(wc -l <"$out/summary.csv")" -eq $((small_runs + 1)) ] || fail "the summary has not one row per run: $(cat "$out/summary.csv")"
  diff <(sed 's/,[^,]*$//' "$out/summary.csv") <(sed 's/,[^,]*$//' plain/summary.csv) >&2 ||
    fail "the summaries differ (left: $out, right: the plain sweep)"
  for entry in plain/*; do
    name=${entry#plain/}
    if [ -d "$entry" ]; then
      for file in ccdata_temp_result.txt bands.csv; do
        cmp "$out/$name/$file" "$entry/$file" || fail "$out/$name/$file differs from the plain sweep's"
      done
    elif [ "$name" = report.html ]; then
      for file in "$out/$name" "$entry"; do
        [ "$(grep -o 'href="[0-9]*-[^"]*/"' "$file" | sort -u | wc -l)" -eq "$small_runs" ] ||
          fail "$file does not link each of the $small_runs runs"
      done
    elif [ "$name" != summary.csv ]; then
      cmp "$out/$name" "$entry" || fail "$out/$name differs from the plain sweep's"
    fi
  done
}
