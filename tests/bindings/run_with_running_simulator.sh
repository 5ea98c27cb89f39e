#!/bin/sh
# Runs a program of the bindings' tests against a simulator that serves and
# has its data ready before the program starts:
#   run_with_running_simulator.sh WINE_RUN PREFIX SIMULATOR PROGRAM [ARGS...]
# The simulator is registered and stopped, then started in serving mode,
# which returns once its detached copy is ready (31 s at most; 1.5 s measured
# on a busy 2-core machine). A start that did not become ready is stopped and
# made again, at most three in all, and said on stderr: the bindings' tests
# wait for the simulator they need instead of relying on pylix's own 30 s
# bound on a start (tested by the end-to-end tests). It is stopped again
# afterwards; the program's exit status is the script's.
set -u
wine_run=$1 prefix=$2 simulator=$3
shift 3
sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null || exit 1
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || exit 1
for attempt in 1 2 3; do
  sh "$wine_run" "$prefix" "$simulator" >/dev/null && break
  sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null
  if [ $attempt -eq 3 ]; then
    echo "run_with_running_simulator.sh: the simulator was not ready in three starts" >&2
    exit 1
  fi
  echo "run_with_running_simulator.sh: the simulator was not ready; starting it again" >&2
done
sh "$wine_run" "$prefix" "$@"
status=$?
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || status=1
exit $status
