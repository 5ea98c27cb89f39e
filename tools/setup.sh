#!/bin/bash
# Shared set-up of the demo and test commands: installs what a fresh Debian
# machine lacks, configures and builds pylix, and prepares the Wine prefix.
# Sourced by tools/demo.sh and tools/test.sh; safe to run again (then quick).
set -euo pipefail

PYLIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# PYLIX_ARCH: i686 (the 32-bit DLL) or x86_64 (the 64-bit one).
# PYLIX_COMPILER: gcc (mingw-w64's GCC) or clang (clang and lld for mingw-w64).
PYLIX_ARCH=${PYLIX_ARCH:-i686}
PYLIX_COMPILER=${PYLIX_COMPILER:-gcc}
case $PYLIX_ARCH in
  i686) PYLIX_WINEARCH=win32 ;;
  x86_64) PYLIX_WINEARCH=win64 ;;
  *)
    echo "pylix: PYLIX_ARCH must be i686 or x86_64, not '$PYLIX_ARCH'" >&2
    return 1 2>/dev/null || exit 1
    ;;
esac
case $PYLIX_COMPILER in
  gcc)
    pylix_build_name=$PYLIX_ARCH
    PYLIX_TOOLCHAIN=$PYLIX_ROOT/cmake/$PYLIX_ARCH-w64-mingw32.cmake
    ;;
  clang)
    pylix_build_name=$PYLIX_ARCH-clang
    PYLIX_TOOLCHAIN=$PYLIX_ROOT/cmake/$PYLIX_ARCH-w64-mingw32-clang.cmake
    ;;
  *)
    echo "pylix: PYLIX_COMPILER must be gcc or clang, not '$PYLIX_COMPILER'" >&2
    return 1 2>/dev/null || exit 1
    ;;
esac
PYLIX_BUILD=${PYLIX_BUILD:-$PYLIX_ROOT/build/$pylix_build_name}
# The demo keeps a prefix of its own (PYLIX_PREFIX_NAME=demo-prefix).
export WINEPREFIX=$PYLIX_BUILD/${PYLIX_PREFIX_NAME:-wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY

# The exporter builds on Boost's header-only Beast and Asio (libboost1.81-dev);
# its tests scrape it with Prometheus and load it with curl and wrk.
pylix_packages() {
  local packages=(cmake make googletest wine wine32:i386 wine64 llvm clang lld
                  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
                  libboost1.81-dev prometheus curl jq wrk)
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
  # Prometheus's package starts its own server when installed; the tests run
  # one of their own. Where the machine has no policy of its own, one that
  # lets no service start is in place for the install only.
  local policy=/usr/sbin/policy-rc.d made_policy= status=0
  if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy && made_policy=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
  [ -z "$made_policy" ] || rm -f $policy
  return $status
}

# Extra configure arguments come from the array PYLIX_CMAKE_ARGS; the array
# PYLIX_BUILD_TARGETS, when set, limits the build to those targets.
pylix_build() {
  cmake -S "$PYLIX_ROOT" -B "$PYLIX_BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$PYLIX_TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PYLIX_CMAKE_ARGS[@]+"${PYLIX_CMAKE_ARGS[@]}"} >/dev/null
  cmake --build "$PYLIX_BUILD" --parallel "$(nproc)" \
    ${PYLIX_BUILD_TARGETS[@]+--target "${PYLIX_BUILD_TARGETS[@]}"}
}

# Makes the build's own Wine prefix (never ~/.wine) and starts its server, so
# that the first test does not pay for Wine's start-up. The prefix is 32-bit
# for the 32-bit DLL and 64-bit (32-bit programs run there too) for the 64-bit
# one; the architecture is fixed when the prefix is made.
pylix_wine_up() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    WINEARCH=$PYLIX_WINEARCH wineboot -i </dev/null >/dev/null 2>&1
    # wineboot returns before the prefix is complete; out-of-process COM used
    # too early fails to start RpcSs and hangs.
    wineserver -w </dev/null >/dev/null 2>&1 || true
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
