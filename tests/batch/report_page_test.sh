#!/usr/bin/env bash
# A sweep's report.html as a browser shows it: headless Chromium opens the
# page from the disk, where it finds nothing to fetch, and holds a row per run
# with the invalid run marked, the inline figures and a link to every run
# folder; it paints it. The page needs nothing from anywhere, and the same
# command again, over complete runs, writes it anew.
#   report_page_test.sh <quorvel-batch> <png_ink> <work folder>
set -u
export LC_ALL=C
program=$1 ink=$2 workdir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "SKIP: chromium is not installed (scripts/setup.sh tests installs it)"
  exit 77
fi

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
# A folder name that must be escaped on the page and encoded in its address;
# OutConc 0.5 leaves the valid range in the first minute.
out='sweep <1> & co'
sweep=(sweep --threshold classic --outconc 0.25,0.3,0.35,0.4,0.5 --timelimit 172800 --out "$out")
"$program" "${sweep[@]}" >stdout.txt 2>stderr.txt || fail "the sweep failed: $(cat stderr.txt)"
page="$out/report.html"
grep -qF "report: $page, " stdout.txt || fail "the page is not told: $(cat stdout.txt)"
[ -f "$page" ] || fail "no $page"
for part in http '<script' '@import' 'url(' '<link' '<img'; do
  ! grep -qiF -- "$part" "$page" || fail "the page holds $part: $(grep -iF -- "$part" "$page" | head -3)"
done

# Written anew by the same command over the complete runs, alike but for its date.
cp "$page" first.html && rm "$page"
"$program" "${sweep[@]}" >stdout.txt 2>stderr.txt || fail "the sweep did not sum up again: $(cat stderr.txt)"
grep -q "0 run now, 5 complete already" stdout.txt || fail "runs were redone: $(cat stdout.txt)"
[ "$(grep -v 'page written by' "$page")" = "$(grep -v 'page written by' first.html)" ] ||
  fail "the page of the complete runs differs: $(diff first.html "$page" | head -5)"

urlencoded() {
  local text=$1 encoded="" ch i
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    case $ch in
      [A-Za-z0-9/._~-]) encoded+=$ch ;;
      *) printf -v ch '%%%02X' "'$ch" && encoded+=$ch ;;
    esac
  done
  printf '%s' "$encoded"
}
url="file://$(urlencoded "$PWD/$page")"

# Chromium in a profile of its own, under timeout, which leads a process
# group of its own: whatever the browser leaves in it is killed afterwards.
profile=$(mktemp -d "$workdir/profile.XXXXXX")
group=""
cleanup() {
  [ -z "$group" ] || kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$profile"
}
trap cleanup EXIT
# The live processes of the group, from their /proc/PID/stat: state, parent
# and group follow the name. An ended one (Z) waits only for init to reap it.
in_group() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[2]}" = "$group" ] && [ "${fields[0]}" != Z ] && echo "${stat//[!0-9]/}"
  done
}
browse() {
  timeout -k 5 60 "$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
    --user-data-dir="$profile" "$@" "$url" 2>>browser.txt &
  group=$!
  wait "$group"
  local code=$?
  kill -KILL -- "-$group" 2>/dev/null
  local left
  for _ in $(seq 1 50); do
    left=$(in_group)
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || fail "Chromium's processes $left are still there"
  group=""
  return "$code"
}

browse --dump-dom >dom.html || fail "Chromium could not show the page: $(tail -3 browser.txt)"
[ "$(grep -c '<tr id="run-[0-9]*"' dom.html)" -eq 5 ] || fail "not a row per run: $(grep '<tr id=' dom.html)"
grep -qF '<tr id="run-5" class="invalid"><td><span class="mark">invalid at 25 s: ' dom.html ||
  fail "the invalid run is not marked: $(grep -F '<tr id="run-5"' dom.html)"
[ "$(grep -c 'class="invalid"' dom.html)" -eq 2 ] || fail "other runs marked invalid, or its diagram not"
grep -qF '<h1>Sweep in sweep &lt;1&gt; &amp; co: 5 runs</h1>' dom.html || fail "the title is not the folder's name as text"
[ "$(grep -c '<figure id="diagram-[0-9]*"' dom.html)" -eq 5 ] || fail "not a band diagram per run"
[ "$(grep -c '<svg width="370" height="224"' dom.html)" -eq 5 ] || fail "not an inline figure per run"
grep -q '<svg width="960" height="460"' dom.html || fail "no inline figure of the Matalon-Packter law"
grep -qE '<td>(−)?[0-9.e-]+ ± [0-9.e-]+</td><td>[0-9.e-]+ ± [0-9.e-]+</td>' dom.html ||
  fail "no F and G with their standard errors"
links=$(grep -o 'href="[^"]*/"' dom.html | sort -u | sed 's/^href="//; s/"$//')
[ "$(echo "$links" | wc -l)" -eq 5 ] || fail "not a link per run folder: $links"
for link in $links; do
  [ -f "$out/$link/run.json" ] || fail "the link $link leads to no run folder beside the page"
  [ "$(grep -c "href=\"$link\"" dom.html)" -eq 3 ] || fail "$link is not linked from its row, diagram and caption"
done

browse --screenshot="$PWD/page.png" --window-size=1280,2400 --hide-scrollbars ||
  fail "Chromium could not paint the page: $(tail -3 browser.txt)"
read -r width height painted red < <("$ink" page.png) || fail "no screenshot"
[ "$width" -eq 1280 ] && [ "$height" -eq 2400 ] || fail "a screenshot of ${width}x$height"
[ "$painted" -gt $((width * height / 50)) ] || fail "the page is painted blank: $painted pixels"
[ "$red" -gt 1000 ] || fail "the invalid run's mark is not painted: $red red pixels"

cd / && rm -rf "$workdir"
echo "a row and a band diagram for each of 5 runs, one of them invalid; $painted of $((width * height)) pixels painted"
