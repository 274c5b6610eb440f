#!/usr/bin/env bash
# numpy.load, and nothing else, reads a run's snapshots: shapes, dtype, order,
# the times, and the last row as the very doubles of --profiles. Without
# numpy the test reports itself skipped (77).
#   snapshot_numpy_test.sh <quorvel-batch> <work folder> [python3]
set -u
program=$1 workdir=$2 python=${3:-python3}
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "$python has no numpy (scripts/setup.sh tests installs python3-numpy)"
  exit 77
fi
rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
"$program" --threshold classic --timelimit 27.5 --snapshots snap --snapshot-every 5 --profiles profiles.csv --quiet ||
  fail "the run failed"
"$python" - <<'PY' || fail "numpy.load does not read the snapshots as written"
import csv
import numpy as np
t = np.load("snap/t.npy")
assert t.shape == (7,) and t.dtype == np.dtype("<f8"), (t.shape, t.dtype)
assert list(t) == [0.0, 5.0, 10.0, 15.0, 20.0, 25.0, 27.5], t
profiles = list(csv.DictReader(open("profiles.csv")))
x = np.load("snap/x.npy")
assert x.shape == (1800,) and x.dtype == np.dtype("<f8"), (x.shape, x.dtype)
assert all("%.6f" % x[i] == row["position_m"] for i, row in enumerate(profiles)), "x"
for q in "abcp":
    a = np.load("snap/%s.npy" % q)
    assert a.shape == (7, 1800) and a.dtype == np.dtype("<f8") and a.flags.c_contiguous, (q, a.shape, a.dtype)
    assert all(float(row[q]) == a[-1, i] for i, row in enumerate(profiles)), q
PY
cd / && rm -rf "$workdir"
echo "numpy.load reads the snapshots"
