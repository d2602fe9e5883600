#!/usr/bin/env bash
# Fetches TinyXML-2's source as Debian ships it, the source package `tinyxml2`
# with Debian's patches applied, and unpacks it into DEST, for a build of
# librehabcmg with TinyXML-2 compiled in (cmake -DREHABCMG_TINYXML2_SOURCE=DEST;
# the Python wheel's build backend does this). Debian ships TinyXML-2 only as a
# shared library.
#
#   scripts/tinyxml2_source.sh DEST
#
# DEST is a cache: when it holds tinyxml2.cpp and tinyxml2.h already, nothing
# is fetched. Otherwise the source is fetched with `apt-get source` through an
# apt configuration of its own, in a temporary folder: a sources list with a
# deb-src entry for each archive and suite of this Debian release that the
# system's sources (/etc/apt/sources.list, /etc/apt/sources.list.d/) name,
# with the same Signed-By keys, and its own lists and cache folders. The
# system's apt configuration, lists and cache are neither changed nor used.
# apt verifies what it fetches as for any package: the Release file's
# signature, the Sources index's hashes, and the hashes of the .dsc and the
# tarballs the Sources index lists; nothing unauthenticated is accepted.
# dpkg-source (Debian package dpkg-dev) unpacks it and applies the patches.
# Needs network access to the archive. The unpacked tree is moved into DEST
# whole, so that DEST never holds half a source.
set -euo pipefail

fail() { echo "tinyxml2_source: $*" >&2; exit 1; }

[ $# -eq 1 ] && [ -n "$1" ] || { echo "usage: scripts/tinyxml2_source.sh DEST" >&2; exit 2; }
dest="$1"

present() { [ -f "$1/tinyxml2.cpp" ] && [ -f "$1/tinyxml2.h" ]; }
if present "$dest"; then
  echo "tinyxml2_source: $dest holds TinyXML-2's source already; nothing fetched"
  exit 0
fi
if [ -e "$dest" ] && [ -n "$(ls -A "$dest" 2>/dev/null)" ]; then
  fail "$dest exists and is not TinyXML-2's source (no tinyxml2.cpp and tinyxml2.h): remove it or name another folder"
fi

command -v apt-get >/dev/null 2>&1 || fail "apt-get is needed (a Debian system)"
command -v dpkg-source >/dev/null 2>&1 ||
  fail "dpkg-source is needed to unpack the source package (Debian package dpkg-dev; scripts/deps.sh python installs it)"

# The release whose suites are used: bookworm, bookworm-updates, bookworm-security...
codename=""
if [ -r /etc/os-release ]; then
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
fi
[ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release: cannot tell this system's Debian release"

# The system's `deb` entries as "URI SUITE SIGNED-BY" lines (SIGNED-BY "-" when
# not given), from the one-line format (*.list) and the deb822 format
# (*.sources); entries switched off (Enabled: no) are left out.
system_entries() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '
      { sub(/#.*/, "") }
      $1 != "deb" { next }
      {
        signed = "-"; i = 2
        if ($2 ~ /^\[/) {
          # Options in brackets: [arch=amd64 signed-by=/path ...]
          options = ""
          for (; i <= NF; i++) { options = options " " $i; if ($i ~ /\]$/) { i++; break } }
          gsub(/[][]/, "", options)
          n = split(options, parts, " ")
          for (j = 1; j <= n; j++) if (parts[j] ~ /^signed-by=/) { signed = substr(parts[j], 11) }
        }
        print $i, $(i + 1), signed
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush(   u, s, nu, ns, us, ss) {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
          nu = split(uris, us, " "); ns = split(suites, ss, " ")
          for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print us[u], ss[s], (signed == "" ? "-" : signed)
        }
        types = uris = suites = signed = enabled = ""; field = ""
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      # A continuation line, of a key given inline: not carried over, so that
      # the keys apt trusts decide.
      /^[ \t]/ { next }
      {
        name = tolower($0); sub(/:.*/, "", name)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
        if (name == "types") types = value
        else if (name == "uris") uris = value
        else if (name == "suites") suites = value
        else if (name == "signed-by") signed = value
        else if (name == "enabled") enabled = value
      }
      END { flush() }' "$file"
  done
}

work="$(mktemp -d)"
staging=""
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT
# apt fetches as its unprivileged user _apt when run as root, which must reach
# the folders it writes into.
chmod 755 "$work"
mkdir -p "$work/sources.list.d" "$work/state/lists/partial" "$work/cache/archives/partial" "$work/fetched"
: > "$work/sources.list"

entries=()
while read -r uri suite signed; do
  case "$suite" in
    "$codename" | "$codename"-*) ;;
    *) continue ;;
  esac
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    [ "$signed" = "-" ] || echo "Signed-By: $signed"
    echo
  } >> "$work/sources.list.d/tinyxml2.sources"
  entry="deb-src $uri $suite main"
  [ "$signed" = "-" ] || entry="$entry (Signed-By: $signed)"
  entries+=("$entry")
done < <(system_entries | sort -u)
[ "${#entries[@]}" -gt 0 ] ||
  fail "the system's apt sources name no archive with a suite of Debian $codename (read /etc/apt/sources.list and /etc/apt/sources.list.d/)"
echo "tinyxml2_source: a private apt configuration (in a temporary folder), with:"
printf '  %s\n' "${entries[@]}"

if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work/fetched"
fi
apt_options=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::State=$work/state"
  -o "Dir::State::Lists=$work/state/lists"
  -o "Dir::Cache=$work/cache"
  -o "Dir::Cache::pkgcache=$work/cache/pkgcache.bin"
  -o "Dir::Cache::srcpkgcache=$work/cache/srcpkgcache.bin"
  # Verification as apt does it by default, whatever the system's settings.
  -o "APT::Get::AllowUnauthenticated=false"
  -o "Acquire::AllowInsecureRepositories=false"
  -o "Acquire::AllowDowngradeToInsecureRepositories=false"
  -o "Acquire::AllowWeakRepositories=false"
)
apt-get "${apt_options[@]}" -q update || fail "apt-get update of the private deb-src entries failed"
(cd "$work/fetched" && apt-get "${apt_options[@]}" -q source --only-source tinyxml2) ||
  fail "apt-get source tinyxml2 failed"

unpacked=("$work"/fetched/tinyxml2-*/)
[ "${#unpacked[@]}" -eq 1 ] && [ -d "${unpacked[0]}" ] || fail "apt-get source left no unpacked tinyxml2-* folder"
present "${unpacked[0]}" || fail "the unpacked source ${unpacked[0]} has no tinyxml2.cpp and tinyxml2.h"
version="$(sed -n '1s/^tinyxml2 (\([^)]*\)).*/\1/p' "${unpacked[0]}/debian/changelog")"

# Moved into DEST by a rename beside it, so that another run at the same time
# finds either nothing or the whole tree.
mkdir -p "$(dirname "$dest")"
staging="$(mktemp -d "$(dirname "$dest")/.tinyxml2-source.XXXXXX")"
cp -R "${unpacked[0]}." "$staging/"
chmod 755 "$staging"
if ! mv -T "$staging" "$dest" 2>/dev/null; then
  present "$dest" || fail "cannot move the source into $dest"
  echo "tinyxml2_source: $dest was filled meanwhile by another run; that copy is kept"
  exit 0
fi
staging=""
echo "tinyxml2_source: TinyXML-2 source package tinyxml2 $version unpacked into $dest"
