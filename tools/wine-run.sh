#!/bin/sh
# Runs a Windows program under Wine in the build's own prefix:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The program's output passes through files, so that Wine's helper processes
# and any COM server the program starts never hold the caller's pipes open.
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
# Wine 8's own process now and then dies of SIGSEGV (status 139) while it
# tears down a program that has finished, seen about once in 100-300 runs of
# a test program under load. A crash inside the Windows program itself ends
# with its exception code instead, so only 139 is retried, once, and said.
for attempt in 1 2; do
  wine "$@" >"$out" 2>"$err" </dev/null
  status=$?
  [ $status -eq 139 ] && [ $attempt -eq 1 ] || break
  echo "wine-run.sh: wine died of SIGSEGV (status 139) running $1; running it again" >&2
done
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
