#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine.
# Idempotent: prints nothing and changes nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++-multilib clang clang-format clang-tidy
  libclang-rt-14-dev
  libgtest-dev:i386 libgmock-dev:i386 libshp-dev:i386
  libncurses-dev:i386 libbenchmark-dev:i386
  lib32asan8 lib32ubsan1 nlohmann-json3-dev libcli11-dev
  shapelib python3 binutils tshark
  dpkg-dev help2man lintian man-db bash-completion
  libpcap-dev:i386 socat
  libmosquitto-dev:i386 libssl-dev:i386 libcpp-httplib-dev:i386 libjs-dygraphs
  mosquitto mosquitto-clients chromium prometheus nodejs
)
# The live page's browser test installs puppeteer-core with npm; Node.js
# builds that bring their own npm need no Debian npm.
command -v npm >/dev/null || packages+=(npm)
if [ "${KORVANE_WITH_WINDOWS:-1}" = 1 ]; then
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 zip unzip)
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}
  arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  if [ -n "$arch" ]; then
    status=$(dpkg-query -W -f='${Status}' "$name:$arch" 2>/dev/null || true)
  else
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  fi
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # tshark's package asks whether non-root users may capture; the tests only
  # read captures, so: no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" |
    $sudo debconf-set-selections
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The fuzz build compiles shapelib's dBASE reading from its source.
bash "$(dirname "$0")/shapelib-source.sh"
