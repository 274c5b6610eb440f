#!/usr/bin/env bash
# Installs what is missing, builds, and runs one simulation with the built-in
# start parameters. The band-onset log ccdata_temp_result.txt is written to
# the folder this is started from. Arguments go to quorvel-batch (see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
(cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target quorvel-batch)
exec "$root/build/native/tools/batch/quorvel-batch" "$@"
