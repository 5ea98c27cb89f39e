#!/bin/sh
# Runs a program against the simulated service provider in a Wine prefix:
#   run_with_simulator.sh PREFIX SIMULATOR PROGRAM [ARGS...]
# The simulator is registered (class, ProgID and EXEPATH) and stopped first,
# so that pylix.dll itself starts it through EXEPATH; it is stopped again
# afterwards. The program's exit status is the script's. With
# PYLIX_UNREGISTER_FIRST naming another build of the simulator, that build's
# class registration is removed first: a 64-bit client then finds only what
# the 32-bit simulator registered.
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
prefix=$1
simulator=$2
shift 2

if [ -n "${PYLIX_UNREGISTER_FIRST:-}" ]; then
  sh "$wine_run" "$prefix" "$PYLIX_UNREGISTER_FIRST" /unregserver >/dev/null || exit 1
fi
sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null || exit 1
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || exit 1
sh "$wine_run" "$prefix" "$@"
status=$?
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || status=1
exit $status
