#!/bin/sh
# What recording the simulated board costs: pylix_probe record with 1 and 10
# samples (the simulator already running, as on a customer's machine), the
# calls made, the file's size and how long recording took:
#   record_board.sh PREFIX PROBE SIMULATOR [SAMPLES...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine-run.sh"
prefix=$1 probe=$2 simulator=$3
shift 3
[ $# -gt 0 ] || set -- 1 10
work=$(mktemp -d) || exit 1
trap 'sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null; rm -rf "$work"' EXIT
sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null || exit 1
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || exit 1
# The first recording starts the simulator through pylix; it is not measured.
sh "$wine_run" "$prefix" "$probe" record --out "$work/warm.json" >/dev/null || exit 1
for samples in "$@"; do
  start=$(date +%s.%N)
  line=$(sh "$wine_run" "$prefix" "$probe" record --out "$work/board.json" --samples "$samples" \
         --interval-ms 1 2>&1) || { echo "record failed: $line"; exit 1; }
  end=$(date +%s.%N)
  bytes=$(stat -c %s "$work/board.json")
  calls=$(echo "$line" | sed -n 's/^pylix_probe: record: \([0-9]*\) calls.*/\1/p')
  inner=$(echo "$line" | sed -n 's/.* bytes, \([0-9.]*\) s.*/\1/p')
  awk -v s="$samples" -v c="$calls" -v b="$bytes" -v i="$inner" -v w0="$start" -v w1="$end" 'BEGIN { w = w1 - w0
    printf "record the simulated board, %d sample(s): %d calls, %d bytes (%.1f KB), %.1f s recording (%.1f ms a call), %.1f s with the probe'"'"'s start\n",
           s, c, b, b / 1024, i, i / c * 1000, w }'
done
