#!/bin/sh
# What replaying a recorded board costs, beside recording it: for each number
# of samples, pylix_probe record against the simulated board (already
# running), then the simulator started on that recording and recorded again
# (every call of the recording answered once), then the same with the
# recorded timing (--timing). Prints the calls, the file's size, the time to
# record and to replay, and how long a simulator takes to start serving:
#   replay_board.sh PREFIX PROBE SIMULATOR [SAMPLES...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine-run.sh"
prefix=$1 probe=$2 simulator=$3
shift 3
[ $# -gt 0 ] || set -- 1 10
work=$(mktemp -d) || exit 1
sim() { sh "$wine_run" "$prefix" "$simulator" "$@" >/dev/null; }
trap 'sim /stop; sim /regserver; rm -rf "$work"' EXIT
now() { date +%s.%N; }
# Starts the simulator as registered, its data ready at once: the seconds it took.
start() {
  t0=$(now)
  sim --ready-delay-ms 0 || { echo "the simulator did not start"; exit 1; }
  awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
}
# Records into FILE with SAMPLES samples: "CALLS SECONDS" as the probe says.
record() {
  line=$(sh "$wine_run" "$prefix" "$probe" record --out "$1" --samples "$2" --interval-ms 1 2>&1) || {
    case $line in *"calls failed"*) ;; *) echo "record failed: $line" >&2; exit 1 ;; esac
  }
  echo "$line" | sed -n 's/^pylix_probe: record: \([0-9]*\) calls.* bytes, \([0-9.]*\) s.*/\1 \2/p'
}
sim /regserver || exit 1
sim /stop || exit 1
simulated_start=$(start)
record "$work/warm.json" 1 >/dev/null  # The first run of each program is not measured.
for samples in "$@"; do
  set -- $(record "$work/board.json" "$samples")
  calls=$1 recorded=$2
  bytes=$(stat -c %s "$work/board.json")
  sim /stop
  sim /regserver /replay "$work/board.json" || exit 1
  replay_start=$(start)
  set -- $(record "$work/replayed.json" "$samples")
  replayed=$2
  sim /stop
  sim /regserver /replay "$work/board.json" --timing || exit 1
  start >/dev/null
  set -- $(record "$work/timed.json" "$samples")
  timed=$2
  sim /stop
  sim /regserver
  start >/dev/null
  awk -v s="$samples" -v c="$calls" -v b="$bytes" -v r="$recorded" -v p="$replayed" -v t="$timed" \
      -v s0="$simulated_start" -v s1="$replay_start" 'BEGIN {
    printf "replay the simulated board, %d sample(s): %d calls, %d bytes (%.1f KB); recorded in %.1f s, replayed in %.1f s (%.1f ms a call), with its timing %.1f s; starts serving in %.2f s (the simulated board %.2f s)\n",
           s, c, b, b / 1024, r, p, p / c * 1000, t, s1, s0 }'
done
