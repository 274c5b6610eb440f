#!/usr/bin/env bash
# The Windows zip, as a user unpacks it.
#   check_package.sh unpack <zip> <empty folder to make> <its top folder> <cmake> <version>
#     the zip holds the top folder with the three programs, without debug
#     sections, the dialog programs with their dialog and menu only, and the
#     README and the how-to of this version written for Windows: CR LF line
#     ends, the console runner's examples, nothing of Linux or of pictures
#     that are not there
#   check_package.sh version <unpacked folder> <wine-run> <version>
#     quorvel-batch.exe, started there, tells the version
set -u
fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0

case $1 in
  unpack)
    zip=$2 dir=$3 top=$4 cmake=$5 version=$6
    rm -rf "$dir" && mkdir -p "$dir" || exit 1
    (cd "$dir" && "$cmake" -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip" >&2; exit 1; }
    entries=$(cd "$dir" && find . -mindepth 1 | sort | tr '\n' ' ')
    expected=""
    for entry in "" /FONT-LICENSE.txt /HOWTO.txt /LICENSE.txt /README.txt /quorvel-batch.exe /quorvel-classic.exe /quorvel-time.exe; do
      expected+="./$top$entry "
    done
    [ "$entries" = "$expected" ] || fail "the zip holds '$entries', expected '$expected'"
    for exe in quorvel-batch quorvel-classic quorvel-time; do
      file=$dir/$top/$exe.exe
      [ -f "$file" ] || continue
      sections=$(x86_64-w64-mingw32-objdump -h "$file") || { fail "cannot read $exe.exe"; continue; }
      grep -q '\.debug' <<<"$sections" && fail "$exe.exe has debug sections"
      x86_64-w64-mingw32-nm "$file" 2>&1 | grep -q 'no symbols' || fail "$exe.exe has a symbol table"
    done
    for exe in quorvel-classic quorvel-time; do
      file=$dir/$top/$exe.exe
      [ -f "$file" ] || continue
      resources=$(x86_64-w64-mingw32-windres -i "$file" -O rc 2>/dev/null | grep -E '^[0-9A-Za-z_]+ +[A-Z]+' | awk '{print $1, $2}' | sort | tr '\n' ' ')
      [ "$resources" = "101 DIALOG 200 MENU " ] || fail "$exe.exe has the resources '$resources', expected dialog 101 and menu 200 only"
    done
    for text in README HOWTO; do
      file=$dir/$top/$text.txt
      [ -f "$file" ] || continue
      grep -q "^Quorvel ${version//./\\.} for 64-bit Windows"$'\r$' "$file" || fail "$text.txt does not name version $version"
      lines=$(wc -l <"$file")
      crlf=$(grep -c $'\r$' "$file")
      [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || fail "$text.txt has $crlf of its $lines lines ended by CR LF"
      [ -z "$(tail -c 1 "$file")" ] || fail "$text.txt does not end with a line end"
      [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$crlf" ] || fail "$text.txt holds a CR that ends no line"
      for linux in apt-get scripts/ '![' '.sh' sudo; do
        grep -qF -- "$linux" "$file" && fail "$text.txt says '$linux', which a Windows user has no use for"
      done
    done
    readme=$dir/$top/README.txt
    for example in 'quorvel-batch.exe --threshold classic --bands bands.csv --laws laws.json' \
      'quorvel-batch.exe sweep --threshold classic --inconc 0.02:0.05:4 --out runs' \
      'quorvel-batch.exe analyse ccdata_temp_result.txt' 'quorvel-batch.exe analyse - '; do
      grep -qF -- "  $example" "$readme" || fail "README.txt does not show '$example'"
    done
    [ $failed -eq 0 ] && echo "ok: $zip holds $entries"
    ;;
  version)
    dir=$2 wine=$3 version=$4
    out=$(cd "$dir" && "$wine" "$dir/quorvel-batch.exe" --version 2>&1)
    code=$?
    [ $code -eq 0 ] || fail "quorvel-batch.exe --version: exit code $code"
    [[ $out =~ ^quorvel-batch\ ${version//./\\.}\ \(commit\ ([0-9a-f]+(-dirty)?|unknown),\ [^,\)]+\)[[:space:]]*$ ]] ||
      fail "quorvel-batch.exe --version says '$out', expected 'quorvel-batch $version (commit <hash>, <build type>)'"
    [ $failed -eq 0 ] && echo "ok: $out"
    ;;
  *)
    echo "usage: check_package.sh unpack|version ..." >&2
    exit 2
    ;;
esac
exit $failed
