#!/usr/bin/env bash
# The Python module in a user's own environment, as the README's quick start
# puts it there: its venv and pip lines, run as written (the venv in a
# scratch folder instead of the home folder), install the module with
# `pip install .`, and its Python line prints what the README says; and an
# interpreter without NumPy is told so in one line on importing it.
#   pip_test.sh install <python3> <source folder> <scratch folder>
#   pip_test.sh numpy <python3> <build tree's package folder> <scratch folder>
set -u
mode=$1 python=$2 source=$3 scratch=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch" && mkdir -p "$scratch" || fail "cannot prepare $scratch"
export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1

case $mode in
  install)
    for module in venv pip setuptools wheel numpy; do
      if ! "$python" -c "import $module" 2>/dev/null; then
        echo "$python has no $module (scripts/setup.sh installs python3-venv, python3-pip, python3-setuptools,"
        echo "python3-wheel and python3-numpy)"
        exit 77
      fi
    done
    block=$(sed -n '/^## Quick start$/,/^## /p' "$source/README.md" | sed -n '/^```$/,/^```$/p')
    lines=$(grep -F 'quorvel-venv' <<<"$block")
    [ "$(wc -l <<<"$lines")" -eq 2 ] || fail "expected the quick start's venv line and Python line, got '$lines'"
    lines=${lines//\~\/quorvel-venv/$scratch/venv}
    cd "$source" || fail "no $source"
    printed=$(eval "$lines" 2>"$scratch/stderr") || fail "the quick start's lines failed: $(tail -20 "$scratch/stderr")"
    [ "$(tail -n 1 <<<"$printed")" = 1.073476170228137 ] || fail "the Python line printed '$(tail -n 1 <<<"$printed")'"
    package=$("$scratch/venv/bin/python" -c 'import quorvel; print(quorvel.__file__, quorvel.__version__)')
    [[ $package == "$scratch"/venv/lib/python3*/site-packages/quorvel/__init__.py\ * ]] ||
      fail "quorvel was imported from '$package', not from the venv"
    echo "installed into $scratch/venv: $package"
    ;;
  numpy)
    # A venv without the system's packages has no NumPy.
    "$python" -m venv --without-pip "$scratch/bare" 2>/dev/null || { echo "$python has no venv"; exit 77; }
    if "$scratch/bare/bin/python" -c 'import numpy' 2>/dev/null; then echo "the bare venv has NumPy"; exit 77; fi
    PYTHONPATH=$source "$scratch/bare/bin/python" -c 'import quorvel' 2>"$scratch/stderr" &&
      fail "quorvel imported without NumPy"
    said=$(grep -v '^  \|^Traceback' "$scratch/stderr")
    [[ $said == "ImportError: quorvel needs NumPy, which $scratch/bare/bin/python does not have:"* ]] ||
      fail "without NumPy, importing quorvel says '$(cat "$scratch/stderr")'"
    [ "$(wc -l <<<"$said")" -eq 1 ] || fail "without NumPy, importing quorvel says more than one line: '$said'"
    echo "without NumPy: $said"
    ;;
esac
rm -rf "$scratch"
