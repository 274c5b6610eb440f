#!/usr/bin/env bash
# cmake --install puts the package where Debian's python3 imports it from:
# PREFIX/lib/python3/dist-packages/quorvel, the compiled part beside its
# Python files, and a run from there works.
#   install_test.sh <cmake> <build folder> <scratch prefix> <python3>
set -u
cmake=$1 build=$2 prefix=$3 python=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
package=$prefix/lib/python3/dist-packages/quorvel
for file in __init__.py files.py; do [ -f "$package/$file" ] || fail "no $file in $package"; done
compgen -G "$package/_quorvel*.so" >/dev/null || fail "no compiled _quorvel in $package: $(ls "$package")"
cd "$prefix" || fail "no $prefix"
PYTHONPATH=$prefix/lib/python3/dist-packages "$python" -c '
import quorvel, sys
assert quorvel.__file__.startswith(sys.argv[1]), quorvel.__file__
run = quorvel.run(threshold="classic", timelimit=600)
assert run.onsets.shape == (8, 2) and run.x.shape == (1800,), (run.onsets, run.x.shape)
' "$package" || fail "the installed package does not run"
rm -rf "$prefix"
echo "installed in $package"
