#!/usr/bin/env bash
# Builds the Debian packages (librehabcmg0, librehabcmg-dev, rehabcmg) with CPack
# in build-deb/, checks their control data, installs them into this machine
# with dpkg, uses them as a user would, lints them, and removes them again.
#
#   scripts/debian_packages_test.sh      as root (dpkg -i); CI runs it
#
# With the packages installed it checks that /usr/bin/rehabcmg prints the
# release version of VERSION and groups examples/assessments.txt exactly as the
# command of build-deb/ does, and that the consumer program of tests/consumer/
# builds against the system paths through pkg-config and through
# find_package(rehabcmg), without hints, and runs with the packaged library;
# and that the command's package installs the service's systemd unit, enables
# it nowhere and has no maintainer script, with systemd-analyze verify (where
# there is one) finding no fault in the unit.
# lintian must report no error (its warnings are shown).
#
# The machine is left as it was: the script stops before installing anything
# when a rehabcmg package is already installed or a file of the packages is
# already present, and removes (purges) the packages it installed however it
# ends.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "debian_packages_test: $*" >&2; exit 1; }
step() { printf '\n== %s\n' "$*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "debian_packages_test: must run as root: it installs the packages with dpkg -i" \
       "and removes them again" >&2
  exit 1
fi
scripts/deps.sh build packaging
for tool in dpkg-buildflags dpkg-shlibdeps dpkg-parsechangelog lintian file readelf \
            cmake cpack cc pkg-config; do
  command -v "$tool" > /dev/null \
    || fail "$tool is missing (Debian packages dpkg-dev, lintian, file, binutils, cmake, gcc, pkg-config)"
done

packages=(librehabcmg0 librehabcmg-dev rehabcmg)
version="$(head -n 1 VERSION)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
libdir="/usr/lib/$multiarch"

# Any rehabcmg package known to dpkg in any state but "not installed" is the
# user's: leave it alone.
present="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' '*rehabcmg*' 2>/dev/null \
             | awk '$1 != "un" { print $NF }' || true)"
if [ -n "$present" ]; then
  fail "rehabcmg packages are already on this machine: $(tr "\n" " " <<< "$present")" \
       "remove them first (dpkg --purge) or run this elsewhere; nothing was changed"
fi

work="$(mktemp -d)"
installed=0
cleanup() {
  status=$?
  if [ "$installed" = 1 ]; then
    step "removing the packages"
    dpkg --purge "${packages[@]}" || status=1
    left="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' '*rehabcmg*' 2>/dev/null \
              | awk '$1 != "un" { print $NF }' || true)"
    if [ -n "$left" ]; then
      echo "debian_packages_test: still installed after dpkg --purge: $left" >&2
      status=1
    fi
    for path in /usr/bin/rehabcmg /usr/lib/systemd/system/rehabcmg.service \
                /usr/include/rehabcmg "$libdir"/librehabcmg.so* \
                "$libdir/pkgconfig/rehabcmg.pc" "$libdir/cmake/rehabcmg"; do
      if [ -e "$path" ] || [ -L "$path" ]; then
        echo "debian_packages_test: left behind after removal: $path" >&2
        status=1
      fi
    done
    if ldconfig -p | grep 'librehabcmg\.so' > /dev/null; then  # reads it all: no early end of the pipe
      echo "debian_packages_test: the linker cache still names librehabcmg after removal" >&2
      status=1
    fi
  fi
  rm -rf "$work"
  if [ "$status" -eq 0 ]; then
    echo "debian_packages_test: passed"
  else
    echo "debian_packages_test: FAILED" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "build-deb/: Release, prefix /usr, Debian's hardening flags"
# Files and folders in the packages get mode 644/755 whatever the caller's umask.
umask 022
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DREHABCMG_BUILD_TESTS=OFF -DREHABCMG_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" > /dev/null
cmake --build build-deb -j "$(( $(nproc) < 2 ? $(nproc) : 2 ))"
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB > /dev/null)
debs=()
for package in "${packages[@]}"; do
  deb="build-deb/${package}_${version}-1_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "cpack made no $deb"
  debs+=("$deb")
  echo "$deb"
done
runtime_deb="${debs[0]}" dev_deb="${debs[1]}" command_deb="${debs[2]}"

step "control data"
field() { dpkg-deb -f "$1" "$2"; }
expect() {  # expect LABEL VALUE EXTENDED-REGEX
  if ! grep -Eq -- "$3" <<< "$2"; then
    fail "$1: '$2' does not match /$3/"
  fi
  echo "ok: $1: $2"
}
for deb in "${debs[@]}"; do
  expect "$(basename "$deb") Version" "$(field "$deb" Version)" "^${version//./\\.}-1\$"
done
expect "librehabcmg-dev Depends" "$(field "$dev_deb" Depends)" \
  "(^|, )librehabcmg0 \\(= ${version//./\\.}-1\\)(,|\$)"
# The shared TinyXML-2 comes through dpkg-shlibdeps; the grouping code itself is
# in the command, so the command must not depend on the library package.
expect "librehabcmg0 Depends" "$(field "$runtime_deb" Depends)" "(^|, )libtinyxml2-[0-9]+ "
expect "rehabcmg Depends" "$(field "$command_deb" Depends)" "(^|, )libtinyxml2-[0-9]+ "
if grep -q librehabcmg <<< "$(field "$command_deb" Depends)"; then
  fail "rehabcmg depends on the library package, but links the grouping code itself"
fi
control="$work/control"
dpkg-deb -e "$runtime_deb" "$control"
dpkg-deb -e "$command_deb" "$work/control-command"
expect "librehabcmg0 triggers" "$(grep -v '^#' "$control/triggers")" '^activate-noawait ldconfig$'
expect "librehabcmg0 shlibs" "$(cat "$control/shlibs")" "^librehabcmg 0 librehabcmg0 "

# The files each package may hold, besides its /usr/share/doc/<package>/: the
# library in the runtime package, its link for the linker with the development
# files, and nothing from the tests, benchmarks, examples or fuzz targets.
owns() {  # owns PACKAGE PATH
  case "$1:$2" in
    librehabcmg0:./usr/lib/"$multiarch"/librehabcmg.so.0 \
      | librehabcmg0:./usr/lib/"$multiarch"/librehabcmg.so."$version" \
      | librehabcmg-dev:./usr/include/rehabcmg/rehabcmg.h \
      | librehabcmg-dev:./usr/lib/"$multiarch"/librehabcmg.so \
      | librehabcmg-dev:./usr/lib/"$multiarch"/pkgconfig/rehabcmg.pc \
      | librehabcmg-dev:./usr/lib/"$multiarch"/cmake/rehabcmg/rehabcmg*.cmake \
      | rehabcmg:./usr/bin/rehabcmg | rehabcmg:./usr/share/man/man1/rehabcmg.1.gz \
      | rehabcmg:./usr/lib/systemd/system/rehabcmg.service \
      | "$1":./usr/share/doc/"$1"/*) return 0 ;;
  esac
  return 1
}
# Every package: the copyright file, and a changelog entry of this version that
# dpkg-parsechangelog reads.
for deb in "${debs[@]}"; do
  package="$(field "$deb" Package)"
  contents="$(dpkg-deb --fsys-tarfile "$deb" | tar -t)"
  unpacked="$work/unpacked-$package"
  mkdir -p "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  doc="$unpacked/usr/share/doc/$package"
  [ -f "$doc/copyright" ] || fail "$package: no /usr/share/doc/$package/copyright"
  gzip -dc "$doc/changelog.Debian.gz" > "$work/changelog"
  expect "$package changelog" "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" \
    "^${version//./\\.}-1\$"
  while read -r path; do
    [ "${path%/}" != "$path" ] || owns "$package" "$path" \
      || fail "$package: unexpected file $path"
    # A file already on the machine (a `cmake --install --prefix /usr`, say)
    # would be overwritten by dpkg -i and deleted by dpkg --purge.
    if [ "${path%/}" = "$path" ] && { [ -e "${path#.}" ] || [ -L "${path#.}" ]; }; then
      fail "${path#.} is already on this machine; the packages would replace it. Nothing was changed"
    fi
  done <<< "$contents"
done
expect "rehabcmg manual page" "$(dpkg-deb --fsys-tarfile "$command_deb" | tar -t | grep "man1/." || true)" \
  '^\./usr/share/man/man1/rehabcmg\.1\.gz$'
expect "rehabcmg systemd unit" \
  "$(dpkg-deb --fsys-tarfile "$command_deb" | tar -t | grep 'systemd/system/.' || true)" \
  '^\./usr/lib/systemd/system/rehabcmg\.service$'
# The package enables nothing: it has no maintainer script that could.
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control-command/$script" ] || fail "rehabcmg has a $script script"
done
expect "librehabcmg0 SONAME" \
  "$(readelf -d "$work/unpacked-librehabcmg0/usr/lib/$multiarch/librehabcmg.so.$version" | grep SONAME)" \
  '\[librehabcmg\.so\.0\]'

step "lintian"
lintian_out="$work/lintian"
# Exit status 1 means tags at error level, 2 that lintian itself failed.
lintian_status=0
lintian "${debs[@]}" > "$lintian_out" 2>&1 || lintian_status=$?
grep -v '^N: running with root privileges' "$lintian_out" || true
[ "$lintian_status" -le 1 ] || fail "lintian failed to run (status $lintian_status)"
if grep -q '^E:' "$lintian_out" || [ "$lintian_status" -ne 0 ]; then
  fail "lintian reports errors (E: above)"
fi
echo "ok: lintian: $(grep -c '^E:' "$lintian_out" || true) errors, $(grep -c '^W:' "$lintian_out" || true) warnings"

step "dpkg -i"
installed=1
dpkg -i "${debs[@]}"
for package in "${packages[@]}"; do
  expect "$package status" "$(dpkg-query -W -f='${Status} ${Version}' "$package")" \
    "^install ok installed ${version//./\\.}-1\$"
done
expect "linker cache" "$(ldconfig -p | grep 'librehabcmg\.so\.0 ' || true)" \
  "librehabcmg\\.so\\.0 .*=> .*/librehabcmg\\.so\\.0\$"

step "the installed command"
expect "rehabcmg --version" "$(/usr/bin/rehabcmg --version | head -n 1)" "^rehabcmg ${version//./\\.}\$"
/usr/bin/rehabcmg group examples/assessments.txt > "$work/installed.csv"
build-deb/cli/rehabcmg group examples/assessments.txt > "$work/built.csv"
diff "$work/built.csv" "$work/installed.csv" \
  || fail "the installed command groups examples/assessments.txt otherwise than build-deb/cli/rehabcmg"
expect "first record" "$(sed -n 2p "$work/installed.csv")" '^examples/assessments.txt,1,0,B0102,'
expect "records grouped" "$(($(wc -l < "$work/installed.csv") - 1))" "^$(wc -l < examples/assessments.txt)\$"

step "the service's systemd unit"
# Installed, not enabled: no link to it in any .wants folder.
enabled="$(find /etc/systemd/system -name rehabcmg.service 2>/dev/null || true)"
[ -z "$enabled" ] || fail "the package enabled rehabcmg.service: $enabled"
echo "ok: rehabcmg.service is installed and not enabled"
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/rehabcmg.service \
    || fail "systemd-analyze verify finds fault with rehabcmg.service"
  echo "ok: systemd-analyze verify rehabcmg.service"
fi

step "a consumer program against the system paths"
library="$(readlink -f "$libdir/librehabcmg.so.$version")"
[ "$(readlink -f "$libdir/librehabcmg.so.0")" = "$library" ] \
  || fail "$libdir/librehabcmg.so.0 does not lead to $library"
check_consumer() {  # check_consumer LABEL PROGRAM
  local output loaded
  output="$("$2" "$version")" || fail "$1: the consumer failed: $output"
  echo "$1: $output"
  [[ "$output" =~ ^rehabcmg\ ${version//./\\.}\ from\ ([^:]+):\ B0102\ motor\ 70\ age\ 69$ ]] \
    || fail "$1: unexpected output"
  loaded="$(readlink -f "${BASH_REMATCH[1]}")"
  [ "$loaded" = "$library" ] || fail "$1: ran with $loaded, not the packaged $library"
}
expect "pkg-config --modversion" "$(pkg-config --modversion rehabcmg)" "^${version//./\\.}\$"
flags="$(pkg-config --cflags --libs rehabcmg)"
echo "pkg-config --cflags --libs rehabcmg: $flags"
# shellcheck disable=SC2086  # the flags are words
cc tests/consumer/consumer.c $flags -ldl -o "$work/consumer-pkg-config"
check_consumer "pkg-config" "$work/consumer-pkg-config"

cmake -S tests/consumer/cmake -B "$work/consumer-cmake" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$work/consumer-cmake" > /dev/null
found="$(sed -n 's/^rehabcmg_DIR:PATH=//p' "$work/consumer-cmake/CMakeCache.txt")"
[ "$(readlink -f "$found")" = "$(readlink -f "$libdir/cmake/rehabcmg")" ] \
  || fail "find_package(rehabcmg) found $found, not the packaged $libdir/cmake/rehabcmg"
echo "ok: find_package(rehabcmg) found $found"
check_consumer "find_package" "$work/consumer-cmake/consumer"
