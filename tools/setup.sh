#!/bin/bash
# Shared set-up of the demo and test commands: installs what a fresh Debian
# machine lacks, configures and builds pylix, and prepares the Wine prefix.
# Sourced by tools/demo.sh and tools/test.sh; safe to run again (then quick).
set -euo pipefail

PYLIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYLIX_ARCH=${PYLIX_ARCH:-i686}
PYLIX_BUILD=${PYLIX_BUILD:-$PYLIX_ROOT/build/$PYLIX_ARCH}
# The demo keeps a prefix of its own (PYLIX_PREFIX_NAME=demo-prefix).
export WINEPREFIX=$PYLIX_BUILD/${PYLIX_PREFIX_NAME:-wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY

pylix_packages() {
  local packages=(cmake make googletest wine wine32:i386 llvm
                  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "pylix: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

pylix_build() {
  cmake -S "$PYLIX_ROOT" -B "$PYLIX_BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$PYLIX_ROOT/cmake/$PYLIX_ARCH-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$PYLIX_BUILD" --parallel "$(nproc)"
}

# Makes the build's own Wine prefix (never ~/.wine) and starts its server, so
# that the first test does not pay for Wine's start-up.
pylix_wine_up() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Stops everything that runs in the prefix: servers, simulators, Wine itself.
pylix_wine_down() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

pylix_setup() {
  pylix_packages
  pylix_build
  pylix_wine_up
}
