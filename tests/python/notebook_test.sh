#!/usr/bin/env bash
# Executes the notebook cell by cell in a fresh IPython kernel, as Jupyter
# does for a reader: every cell must run without an error.
#   notebook_test.sh <python3> <notebook> <work folder>
set -u
python=$1 notebook=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

for module in nbconvert ipykernel matplotlib numpy; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "$python has no $module (scripts/setup.sh tests installs python3-nbconvert, python3-ipykernel and"
    echo "python3-matplotlib)"
    exit 77
  fi
done
rm -rf "$work" && mkdir -p "$work" || fail "cannot prepare $work"
export JUPYTER_RUNTIME_DIR=$work/runtime IPYTHONDIR=$work/ipython MPLCONFIGDIR=$work/matplotlib
export JUPYTER_CONFIG_DIR=$work/config JUPYTER_DATA_DIR=$work/data
cd "$work" || fail "no $work"
"$python" -m nbconvert --to notebook --execute --ExecutePreprocessor.timeout=120 \
  --output-dir "$work" --output executed "$notebook" || fail "the notebook did not run"
"$python" - "$work/executed.ipynb" <<'PY' || fail "the notebook's figures are missing"
import json, sys
cells = [c for c in json.load(open(sys.argv[1]))["cells"] if c["cell_type"] == "code"]
errors = [o for c in cells for o in c.get("outputs", []) if o["output_type"] == "error"]
assert not errors, errors
figures = sum("image/png" in o.get("data", {}) for c in cells for o in c.get("outputs", []))
assert figures >= 3, "%d figures" % figures
PY
echo "the notebook ran: $work/executed.ipynb"
