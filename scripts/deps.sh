#!/usr/bin/env bash
# Installs the Debian packages that building and testing rehabcmg need, when
# they are missing. Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config binutils diffutils
  libgtest-dev libbenchmark-dev libtinyxml2-dev libcli11-dev nlohmann-json3-dev valgrind clang-tidy bsdextrautils time
  clang libclang-rt-14-dev python3
  python3-numpy python3-pandas python3-dask python3-distributed python3-tqdm
  python3-venv python3-build
  r-base-dev r-cran-testthat r-cran-jsonlite
  postgresql-15 postgresql-server-dev-15
  dpkg-dev lintian file
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
