#!/bin/sh
# What recording the simulated board costs, and replaying the recording:
# pylix_probe record with 1 and 10 samples (the simulator already running, as
# on a customer's machine), the calls made, the file's size and how long
# recording took; then the simulator started on that recording (its start
# timed) and recorded again, every call of the recording answered once,
# without and with the recorded timing (--timing):
#   record_board.sh PREFIX PROBE SIMULATOR [SAMPLES...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine-run.sh"
prefix=$1 probe=$2 simulator=$3
shift 3
[ $# -gt 0 ] || set -- 1 10
work=$(mktemp -d) || exit 1
simulator() { sh "$wine_run" "$prefix" "$simulator" "$@" >/dev/null; }
trap 'simulator /stop; simulator /regserver; rm -rf "$work"' EXIT
# Records SAMPLES samples into FILE: the probe's line.
record() {
  sh "$wine_run" "$prefix" "$probe" record --out "$1" --samples "$2" --interval-ms 1 2>&1 ||
    { echo "record failed" >&2; exit 1; }
}
seconds() { echo "$1" | sed -n 's/.* bytes, \([0-9.]*\) s.*/\1/p'; }
# Starts the simulator as registered, its data ready at once: how long that took.
start() {
  t0=$(date +%s.%N)
  simulator --ready-delay-ms 0 || { echo "the simulator did not start" >&2; exit 1; }
  awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'
}
simulator /regserver || exit 1
simulator /stop || exit 1
simulated_start=$(start)
# The first recording of each program is not measured.
record "$work/warm.json" 1 >/dev/null
for samples in "$@"; do
  t0=$(date +%s.%N)
  line=$(record "$work/board.json" "$samples")
  t1=$(date +%s.%N)
  bytes=$(stat -c %s "$work/board.json")
  calls=$(echo "$line" | sed -n 's/^pylix_probe: record: \([0-9]*\) calls.*/\1/p')
  inner=$(seconds "$line")
  awk -v s="$samples" -v c="$calls" -v b="$bytes" -v i="$inner" -v w0="$t0" -v w1="$t1" 'BEGIN { w = w1 - w0
    printf "record the simulated board, %d sample(s): %d calls, %d bytes (%.1f KB), %.1f s recording (%.1f ms a call), %.1f s with the probe'"'"'s start\n",
           s, c, b, b / 1024, i, i / c * 1000, w }'

  simulator /stop
  simulator /regserver /replay "$work/board.json" || exit 1
  replay_start=$(start)
  replayed=$(seconds "$(record "$work/replayed.json" "$samples")")
  simulator /stop
  simulator /regserver /replay "$work/board.json" --timing || exit 1
  start >/dev/null
  timed=$(seconds "$(record "$work/timed.json" "$samples")")
  simulator /stop
  simulator /regserver
  start >/dev/null
  awk -v s="$samples" -v c="$calls" -v p="$replayed" -v t="$timed" -v s0="$simulated_start" -v s1="$replay_start" 'BEGIN {
    printf "replay that recording, %d sample(s): %d calls answered in %.1f s (%.1f ms a call), %.1f s with its timing; starts serving in %.2f s (the simulated board %.2f s)\n",
           s, c, p, p / c * 1000, t, s1, s0 }'
done
