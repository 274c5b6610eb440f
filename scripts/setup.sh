#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those
# that are missing, as root or through sudo.
#   scripts/setup.sh          what the native build and quorvel-batch need
#   scripts/setup.sh fuzz     also clang with libFuzzer (the fuzz preset)
#   scripts/setup.sh all      also clang with libFuzzer, the Windows cross build, Wine and Xvfb,
#                             and Chromium, which the test of a sweep's report.html shows it in
set -euo pipefail

packages=(cmake ninja-build g++ googletest libbenchmark-dev libcli11-dev libstb-dev nlohmann-json3-dev strace)
case "${1:-}" in
  fuzz) packages+=(clang libclang-rt-dev) ;;
  all) packages+=(clang libclang-rt-dev g++-mingw-w64-x86-64-posix wine64 xvfb xauth x11-utils fonts-wine chromium) ;;
esac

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
