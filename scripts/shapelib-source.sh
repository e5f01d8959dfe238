#!/usr/bin/env bash
# Unpacks the source of the system's shapelib (Debian's source package of
# the installed libshp-dev:i386) into DIR, default
# /usr/local/src/korvane/shapelib: the fuzz build compiles the dBASE reading
# that the host stand-in and the simulator use from it, with coverage and
# the sanitizers (cmake/shapelib.cmake).
#
#   scripts/shapelib-source.sh [DIR]
#
# Idempotent: prints nothing and changes nothing when that version is there.
# The system's apt sources and lists stay as they are: the source index is
# fetched, from the archives the system's sources name, into a directory of
# its own that is removed afterwards.
set -euo pipefail
dir=${1:-${KORVANE_SHAPELIB_SOURCE:-/usr/local/src/korvane/shapelib}}
version=$(dpkg-query -W -f='${source:Version}' libshp-dev:i386)
source=$(dpkg-query -W -f='${source:Package}' libshp-dev:i386)
if [ -f "$dir/.korvane-version" ] && [ "$(cat "$dir/.korvane-version")" = "$version" ]; then
  exit 0
fi
echo "setup: unpacking the source of $source $version into $dir"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/sources.d" "$tmp/get"
# The system's binary sources, as source sources.
touch "$tmp/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$tmp/sources.list"
fi
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$tmp/sources.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$tmp/sources.d/$(basename "$f")"
done
apt_private=(-o "Dir::Etc::SourceList=$tmp/sources.list" -o "Dir::Etc::SourceParts=$tmp/sources.d"
  -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache=$tmp/cache" -o "APT::Sandbox::User=root")
apt-get -qq "${apt_private[@]}" update >/dev/null
(cd "$tmp/get" && apt-get -qq "${apt_private[@]}" source "$source=$version" >/dev/null)
unpacked=$(find "$tmp/get" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -f "$unpacked/dbfopen.c" ] || { echo "setup: no dbfopen.c in $source $version" >&2; exit 1; }
echo "$version" >"$unpacked/.korvane-version"
$sudo rm -rf "$dir"
$sudo mkdir -p "$(dirname "$dir")"
$sudo cp -r "$unpacked" "$dir"
