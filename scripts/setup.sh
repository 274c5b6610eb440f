#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those
# that are missing, as root or through sudo.
#   scripts/setup.sh [GROUP...]   what the native build (the Python module's pybind11 and python3
#                                 headers among it, and SIMDe, which the tests run the vector kernels the
#                                 processor lacks on), quorvel-batch, the format check and `pip install .`
#                                 into a venv (venv, pip, setuptools, wheel) and the man page (help2man) need,
#                                 and the groups':
#     fuzz      clang with libFuzzer (the fuzz preset)
#     windows   the Windows cross build, Wine and Xvfb (the dialog programs, the windows preset)
#     web       emscripten, which builds the model for WebAssembly and the page that runs it (the
#               web preset), with node, which runs its tests, and binaryen, which checks its modules
#     tests     what the tests drive besides the project's programs: Chromium, which shows a
#               sweep's report.html, GNU parallel, munge and Slurm (the scheduler tests),
#               NumPy, which reads the snapshot files and the Python module's arrays, and
#               nbconvert, the IPython kernel and matplotlib, which run docs/quorvel.ipynb
#     all       all of them
set -euo pipefail

packages=(cmake ninja-build g++ googletest libbenchmark-dev libcli11-dev libstb-dev nlohmann-json3-dev strace clang-format
  pybind11-dev python3-dev python3-numpy libsimde-dev python3-venv python3-pip python3-setuptools python3-wheel
  help2man)
fuzz=(clang libclang-rt-dev)
windows=(g++-mingw-w64-x86-64-posix wine64 xvfb xauth x11-utils fonts-wine)
web=(emscripten binaryen)
tests=(chromium parallel munge slurm-wlm python3-numpy python3-nbconvert python3-ipykernel python3-matplotlib)
for group in "$@"; do
  case $group in
    fuzz) packages+=("${fuzz[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    web) packages+=("${web[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    all) packages+=("${fuzz[@]}" "${windows[@]}" "${web[@]}" "${tests[@]}") ;;
    *)
      echo "usage: scripts/setup.sh [fuzz|windows|web|tests|all]..." >&2
      exit 2
      ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo)
elif command -v sudo >/dev/null && [ -t 0 ] && [ -z "${CI:-}" ]; then
  as_root=(sudo)  # asks for the password
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# The scheduler tests start munged, slurmctld and slurmd of their own, with
# private sockets and ports: the daemons that the packages may have started
# on being installed are stopped and, under systemd, not started at boot.
daemons=()
[[ " ${missing[*]} " =~ " munge " ]] && daemons+=(munge)
[[ " ${missing[*]} " =~ " slurm-wlm " ]] && daemons+=(slurmctld slurmd)
for daemon in "${daemons[@]}"; do
  if [ -d /run/systemd/system ]; then
    "${as_root[@]}" systemctl disable --now --quiet "$daemon" || true
  else
    "${as_root[@]}" service "$daemon" stop >/dev/null 2>&1 || true
  fi
done
