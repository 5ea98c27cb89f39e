#!/bin/sh
# Runs a Windows program under Wine in the build's own prefix:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The program's output passes through files, so that Wine's helper processes
# and any COM server the program starts never hold the caller's pipes open.
prefix=$1
shift
. "$(dirname "$0")/wine_env.sh"
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
# Two ways Wine 8 now and then fails a run under load, each seen about once
# in a few hundred to a few thousand runs, and each started again, up to three
# runs in all, and said:
# - Wine's own process dies of SIGSEGV (status 139) while it tears down a
#   program that has finished. A crash inside the Windows program itself ends
#   with its exception code instead, so only 139 counts.
# - Wine loses the new process while loading it, before its entry point, and
#   its launcher reports "ShellExecuteEx failed: Internal error". The program
#   never ran, so nothing it does is repeated.
lost_start='ShellExecuteEx failed: Internal error'
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err" </dev/null
  status=$?
  if [ $status -eq 139 ]; then
    why="wine died of SIGSEGV (status 139)"
  elif [ $status -ne 0 ] && grep -qF "$lost_start" "$out" "$err"; then
    why="wine lost the program while starting it"
  else
    break
  fi
  [ $attempt -lt 3 ] || break
  echo "wine-run.sh: $why running $1; running it again" >&2
done
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
