#!/usr/bin/env bash
# Installs the Debian packages that a job on rehabcmg needs, when they are
# missing: only those of the purposes asked for. Safe to run again: it installs
# nothing that is present. The package lists below are the only ones; the
# other scripts and docs/installing.md name purposes, not packages.
#
#   scripts/deps.sh PURPOSE...            install what is missing (apt-get;
#                                         through sudo unless run as root)
#   scripts/deps.sh --dry-run PURPOSE...  say what would be installed; change nothing
#   scripts/deps.sh --check PURPOSE...    the same, and fail when anything is missing
#   scripts/deps.sh --list [PURPOSE...]   the packages of each purpose (default: all)
#
# Purposes: build, python, r, postgres, packaging, test, browser, all.
#
# A package whose command is on the path already counts as present, however
# it came: Node.js and npm are often installed from elsewhere than Debian
# (nodejs then carries its own npm), and Debian's npm would fight such a copy.
set -euo pipefail

purposes=(build python r postgres packaging test browser)

# What each purpose is for, and its packages.
about_of() {
  case "$1" in
    build) echo "build the library, the command, the tests and the benchmarks; group the examples" ;;
    python) echo "the Python package, its frames (pandas, Dask) and its wheel (CTest runs both)" ;;
    r) echo "the R package and its check" ;;
    postgres) echo "the PostgreSQL extension and its tests on a temporary server" ;;
    packaging) echo "build and check the Debian packages" ;;
    test) echo "the reliability checks: sanitizers, fuzzing, valgrind, clang-tidy, timings, the service under load" ;;
    browser) echo "the report pages opened in headless Chromium (CTest; the driver comes from npm)" ;;
  esac
}
packages_of() {
  case "$1" in
    build) echo cmake g++ make pkg-config binutils diffutils libtinyxml2-dev libcli11-dev \
                libgtest-dev libbenchmark-dev nlohmann-json3-dev libboost-dev python3 bsdextrautils \
                python3-jsonschema curl ;;
    python) echo python3 python3-numpy python3-pandas python3-dask python3-distributed python3-tqdm \
                 python3-venv python3-build dpkg-dev ;;
    r) echo r-base-dev r-cran-testthat r-cran-jsonlite ;;
    postgres) echo postgresql-15 postgresql-server-dev-15 ;;
    packaging) echo dpkg-dev file lintian groff-base ;;
    test) echo clang libclang-rt-14-dev valgrind clang-tidy time wrk ;;
    browser) echo chromium nodejs npm ;;
  esac
}
# The command that stands for a package, when any copy of it will do.
command_of() {
  case "$1" in
    nodejs) echo node ;;
    npm) echo npm ;;
  esac
}
present() {
  local command
  command="$(command_of "$1")"
  if [ -n "$command" ] && command -v "$command" > /dev/null 2>&1; then
    return 0
  fi
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

usage() {
  echo "usage: scripts/deps.sh [--dry-run | --check | --list] PURPOSE..." >&2
  echo "purposes: ${purposes[*]} all" >&2
  exit 2
}

mode=install
case "${1:-}" in
  --dry-run | --check | --list) mode="${1#--}"; shift ;;
  -*) usage ;;
esac
asked=("$@")
if [ "${#asked[@]}" -eq 0 ]; then
  [ "$mode" = list ] || usage
  asked=(all)
fi
chosen=()
for purpose in "${asked[@]}"; do
  if [ "$purpose" = all ]; then
    chosen+=("${purposes[@]}")
  elif [ -n "$(about_of "$purpose")" ]; then
    chosen+=("$purpose")
  else
    echo "deps: no purpose '$purpose'" >&2
    usage
  fi
done

if [ "$mode" = list ]; then
  seen=" "
  for purpose in "${chosen[@]}"; do
    case "$seen" in *" $purpose "*) continue ;; esac
    seen+="$purpose "
    printf '%s: %s\n  %s\n' "$purpose" "$(about_of "$purpose")" "$(packages_of "$purpose")"
  done
  exit 0
fi

# The packages of the purposes, each once, in the order first named.
wanted=()
for purpose in "${chosen[@]}"; do
  for package in $(packages_of "$purpose"); do
    case " ${wanted[*]-} " in *" $package "*) ;; *) wanted+=("$package") ;; esac
  done
done
missing=()
for package in "${wanted[@]}"; do
  if ! present "$package"; then
    missing+=("$package")
  fi
done

case "$mode" in
  dry-run | check)
    if [ "${#missing[@]}" -eq 0 ]; then
      [ "$mode" = dry-run ] && echo "deps: nothing to install for ${asked[*]}" >&2
      exit 0
    fi
    echo "deps: ${asked[*]} would install: ${missing[*]}" >&2
    [ "$mode" = check ] && exit 1
    exit 0
    ;;
esac
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing missing packages for ${asked[*]}: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# env, not export: sudo would drop the variable.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
