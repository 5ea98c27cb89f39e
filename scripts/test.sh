#!/bin/bash
# Builds pylix and runs its whole test suite under Wine, for each build in
# PYLIX_TEST_BUILDS (default: all three, in this order):
#   i686          the 32-bit DLL with mingw-w64's GCC, in a 32-bit prefix
#   x86_64        the 64-bit DLL with mingw-w64's GCC, in a 64-bit prefix, also
#                 against the 32-bit build's simulator
#   i686-clang    the 32-bit DLL and everything else with clang and lld,
#                 warnings as errors, and the unit tests run
# Arguments go to every ctest run. With PYLIX_BUILD set, the builds go to
# $PYLIX_BUILD, $PYLIX_BUILD-x86_64 and $PYLIX_BUILD-i686-clang.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
builds=${PYLIX_TEST_BUILDS:-i686 x86_64 i686-clang}
base=${PYLIX_BUILD:-}
unset PYLIX_BUILD

build_folder() {  # NAME
  if [ -z "$base" ]; then echo "$root/build/$1"
  elif [ "$1" = i686 ]; then echo "$base"
  else echo "$base-$1"; fi
}

# Runs one build's suite in a subshell of its own, so that each keeps its own
# settings and stops its own prefix, and stops at its own first failure.
run_suite() {  # NAME [CTEST ARGS...]
  local name=$1
  shift
  (
    set -euo pipefail
    case $name in
      i686 | x86_64) export PYLIX_ARCH=$name PYLIX_COMPILER=gcc ;;
      i686-clang) export PYLIX_ARCH=i686 PYLIX_COMPILER=clang ;;
      *) echo "pylix: unknown build '$name'" >&2; exit 1 ;;
    esac
    export PYLIX_BUILD
    PYLIX_BUILD=$(build_folder "$name")
    PYLIX_CMAKE_ARGS=()
    if [ "$name" = x86_64 ] && [ -f "$(build_folder i686)/bin/pylix_simulator.exe" ]; then
      PYLIX_CMAKE_ARGS+=("-DPYLIX_PEER_SIMULATOR=$(build_folder i686)/bin/pylix_simulator.exe")
    fi
    if [ "$PYLIX_COMPILER" = clang ]; then
      PYLIX_CMAKE_ARGS+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
    fi
    source "$root/scripts/setup.sh"
    echo "pylix: === $name: $PYLIX_BUILD"
    pylix_packages
    # The clang build runs only the unit tests: the bindings are tested with
    # the GCC builds' DLLs.
    if [ "$PYLIX_COMPILER" = gcc ]; then pylix_binding_tools; fi
    pylix_build
    pylix_wine_up
    trap pylix_wine_down EXIT
    if [ "$PYLIX_COMPILER" = clang ]; then
      pylix_clang_unit_tests
    else
      ctest --test-dir "$PYLIX_BUILD" --output-on-failure --parallel "$(nproc)" "$@"
    fi
  )
}

# The clang build's unit tests, in one run of the test program, and its DLL
# in the hosts of tests/hosts (built by MinGW's g++ as users build theirs).
# NOTE: lld 14 starts a DLL's export address table at ordinal 0 (an empty
# slot before ordinal 1), which the check of the export directory's layout
# rejects; names and ordinals 1 to 43 resolve as with GNU ld.
pylix_clang_unit_tests() {
  OANOCACHE=1 sh "$root/scripts/wine-run.sh" "$WINEPREFIX" "$PYLIX_BUILD/bin/pylix_unit_tests.exe" \
    --gtest_filter=-ExportTable.DllExportsExactlyTheseNamesAtTheirOrdinals --gtest_brief=1
  sh "$root/scripts/wine-run.sh" "$WINEPREFIX" "$PYLIX_BUILD/bin/pylix_host_tests.exe" --gtest_brief=1
  ctest --test-dir "$PYLIX_BUILD" --output-on-failure -R '^pylix_dll_asks_for_no_recursive_lock$'
}

# Every build's suite runs, whichever fails: one failure says nothing of the
# other builds.
failed=()
for name in $builds; do
  set +e
  run_suite "$name" "$@"
  status=$?
  set -e
  [ "$status" -eq 0 ] || failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "pylix: the suites that failed: ${failed[*]} (of: $builds)" >&2
  exit 1
fi
echo "pylix: every suite passed: $builds"

