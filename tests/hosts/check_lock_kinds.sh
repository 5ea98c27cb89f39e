#!/bin/sh
# Checks that pylix.dll asks for no recursive or error-checking lock, which
# its runtime (core/dll_runtime.cpp) does not provide: none of the symbols
# through which the C++ runtime takes one (thread-safe local statics take a
# recursive lock, std::recursive_mutex, a kind set in attributes), and none
# of winpthreads' initialisers of those kinds in the library's sources.
#   check_lock_kinds.sh NM DLL SOURCE_ROOT
set -eu
nm=$1
dll=$2
root=$3
failed=0

symbols=$("$nm" "$dll") || { echo "cannot read the symbols of $dll"; exit 1; }
[ -n "$symbols" ] || { echo "$dll has no symbol table"; exit 1; }
found=$(printf '%s\n' "$symbols" |
  grep -E '__cxa_guard_acquire|recursive_mutex|__gthread_recursive|pthread_mutexattr_settype|recursive_timed_mutex' || true)
if [ -n "$found" ]; then
  echo "$dll takes a lock kind its runtime does not provide:"
  printf '%s\n' "$found"
  failed=1
fi

sources=$(grep -rlE 'PTHREAD_(RECURSIVE|ERRORCHECK)_MUTEX|recursive_mutex|__GTHREAD_RECURSIVE' \
  "$root/core" "$root/monitor" "$root/features" "$root/win" "$root/provider" "$root/include" || true)
if [ -n "$sources" ]; then
  echo "sources of the library ask for a recursive or error-checking lock:"
  printf '%s\n' "$sources"
  failed=1
fi

[ "$failed" -ne 0 ] || echo "$dll: no recursive or error-checking lock"
exit "$failed"
