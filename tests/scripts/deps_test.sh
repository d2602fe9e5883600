#!/usr/bin/env bash
# What the README's two commands install on a machine that has nothing yet:
# scripts/run.sh only the build's packages (no R, PostgreSQL or packaging
# tools), scripts/test.sh those of every purpose. dpkg-query, apt-get and sudo
# are replaced by fakes on the path that report every package missing and
# record what would be installed; nothing is installed or removed. The fake
# apt-get fails the install, which ends each script before it builds anything.
# Node.js and npm count as present when their commands are on the path, from
# wherever they came: fakes of node and npm stand for such a copy, and a path
# without them for a machine that has none. Run by CTest as deps_by_purpose.
set -euo pipefail
repository="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "deps_test: $*" >&2; exit 1; }

mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat > "$work/bin/apt-get" <<'SH'
#!/bin/sh
[ "$1" = update ] && exit 0
echo "$@" > "$DEPS_TEST_RECORD"
exit 100
SH
cat > "$work/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
printf '#!/bin/sh\nexit 0\n' > "$work/bin/node"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/npm"
chmod +x "$work/bin"/*
# The commands of the path, less node and npm (the first of each name wins).
mkdir "$work/no_node"
IFS=: read -r -a path_folders <<< "$PATH"
for folder in "${path_folders[@]}"; do
  [ -d "$folder" ] || continue
  find "$folder" -maxdepth 1 -mindepth 1 ! -name node ! -name npm ! -name npx \
    -exec ln -s -t "$work/no_node" -- {} + 2> /dev/null || true
done
rm -f "$work/no_node/node" "$work/no_node/npm"
export PATH="$work/bin:$PATH" DEPS_TEST_RECORD="$work/installed"

# The packages a script would install, one a line.
installed_by() {
  rm -f "$work/installed"
  if "$repository/$1" > "$work/out" 2>&1; then
    cat "$work/out" >&2
    fail "$1 went on although the install failed"
  fi
  [ -f "$work/installed" ] || { cat "$work/out" >&2; fail "$1 installed nothing on a machine without packages"; }
  read -r -a words < "$work/installed"
  [ "${words[0]}" = install ] || fail "$1 ran apt-get ${words[*]}"
  printf '%s\n' "${words[@]:1}" | grep -v '^-'
}
joined() { paste -sd ' ' <<< "$1"; }  # one a line to one line
packages_of() { "$repository/scripts/deps.sh" --list "$1" | sed -n 2p | tr ' ' '\n' | grep .; }

run_sh="$(installed_by scripts/run.sh)"
echo "scripts/run.sh would install: $(joined "$run_sh")"
[ "$(sort <<< "$run_sh")" = "$(packages_of build | sort)" ] ||
  fail "scripts/run.sh asks for more or less than the build's packages"
for package in r-base-dev postgresql-15 lintian valgrind clang python3-pandas; do
  grep -qx "$package" <<< "$run_sh" && fail "scripts/run.sh would install $package"
done

test_sh="$(installed_by scripts/test.sh)"
echo "scripts/test.sh would install: $(joined "$test_sh")"
for purpose in build python r postgres packaging test browser; do
  for package in $(packages_of "$purpose"); do
    case "$package" in nodejs | npm) continue ;; esac  # their commands are on the path
    grep -qx "$package" <<< "$test_sh" || fail "scripts/test.sh would not install $package ($purpose)"
  done
done
[ "$(sort <<< "$test_sh" | uniq -d)" = "" ] || fail "scripts/test.sh names a package twice"
for package in nodejs npm; do
  grep -qx "$package" <<< "$test_sh" && fail "scripts/test.sh would install $package over the node and npm on the path"
done

# Without node and npm on the path, the browser's purpose asks for Debian's.
PATH="$work/bin:$work/no_node" "$repository/scripts/deps.sh" --dry-run browser 2> "$work/browser"
rm "$work/bin/node" "$work/bin/npm"
PATH="$work/bin:$work/no_node" "$repository/scripts/deps.sh" --dry-run browser 2> "$work/browser_bare"
[ "$(cat "$work/browser")" = "deps: browser would install: chromium" ] ||
  { cat "$work/browser" >&2; fail "with node and npm on the path, the browser's purpose asks for more than chromium"; }
[ "$(cat "$work/browser_bare")" = "deps: browser would install: chromium nodejs npm" ] ||
  { cat "$work/browser_bare" >&2; fail "without node and npm, the browser's purpose does not ask for them"; }

# A dry run says the same and installs nothing.
rm -f "$work/installed"
"$repository/scripts/deps.sh" --dry-run build 2> "$work/dry"
[ "$(cat "$work/dry")" = "deps: build would install: $(joined "$run_sh")" ] ||
  { cat "$work/dry" >&2; fail "the dry run does not list the build's packages"; }
[ ! -f "$work/installed" ] || fail "the dry run ran apt-get install"
! "$repository/scripts/deps.sh" --check r 2> /dev/null || fail "--check succeeds with R missing"
echo "deps_test: passed"
