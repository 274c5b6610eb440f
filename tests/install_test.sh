#!/usr/bin/env bash
# What `cmake --install` puts where: quorvel-batch in bin, working from there,
# the README with the pictures it shows, the licence, the citation, the changelog
# and the font's licence under share/doc/quorvel, as in the source tree, the
# man page made from the help under share/man/man1, and the Python package's
# files, where the build makes them; nothing else.
#   install_test.sh <cmake> <build folder> <prefix to make afresh> <source folder> <version> [PACKAGE FILES]
set -u
cmake=$1 build=$2 prefix=$3 source=$4 version=$5 package_files=${6:-}
fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0

rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install $build" >&2; exit 1; }

expected="bin/quorvel-batch share/doc/quorvel/FONT-LICENSE "
for text in README.md LICENSE CITATION.cff CHANGELOG.md; do expected+="share/doc/quorvel/$text "; done
for picture in $(cd "$source" && find docs -type f | sort); do
  expected+="share/doc/quorvel/$picture "
done
# The man page, where the build made one (help2man found).
man_page=$build/tools/batch/quorvel-batch.1
[ -f "$man_page" ] && expected+="share/man/man1/quorvel-batch.1 "
for file in $package_files; do expected+="lib/python3/dist-packages/quorvel/$file "; done
expected=$(printf '%s\n' $expected | sort | tr '\n' ' ')
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "installed '$installed', expected '$expected'"
for text in README.md LICENSE CITATION.cff CHANGELOG.md; do
  cmp -s "$source/$text" "$prefix/share/doc/quorvel/$text" || fail "the installed $text is not the source's"
done
cmp -s "$source/tools/figures/fonts/LICENSE" "$prefix/share/doc/quorvel/FONT-LICENSE" ||
  fail "the installed font licence is not the font's"
for picture in $(cd "$source" && find docs -type f); do
  cmp -s "$source/$picture" "$prefix/share/doc/quorvel/$picture" || fail "the installed $picture differs"
done

if [ -f "$man_page" ]; then
  installed_page=$prefix/share/man/man1/quorvel-batch.1
  grep -q "^\.TH QUORVEL-BATCH \"1\" .* \"quorvel-batch $version\"" "$installed_page" ||
    fail "the man page does not name version $version: $(head -n 3 "$installed_page")"
  # Every option of the program's help and of its subcommands' is in it, its dashes and fonts as roff's.
  page=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$installed_page")
  for command in "" analyse sweep; do
    for option in $("$build/tools/batch/quorvel-batch" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -qF -- "$option" <<<"$page" || fail "the man page lacks $command $option"
    done
  done
fi

out=$(cd / && PATH="$prefix/bin:$PATH" quorvel-batch --version 2>&1) || fail "quorvel-batch --version from $prefix/bin failed"
[[ $out =~ ^quorvel-batch\ ${version//./\\.}\ \(commit\ ([0-9a-f]+(-dirty)?|unknown),\ [^,\)]+\)$ ]] ||
  fail "quorvel-batch --version says '$out', expected 'quorvel-batch $version (commit <hash>, <build type>)'"
[ $failed -eq 0 ] && echo "ok: $installed"
exit $failed
