#!/bin/bash
# What a scrape of pylix_exporter costs against the simulator: the pylix
# calls a read makes and how long it takes, with the simulated board's
# layouts and without, and the scrape around it (the process figures):
#   exporter_scrapes.sh PREFIX EXPORTER SIMULATOR [SCRAPES]
. "$(dirname "$0")/../tests/support/shell/exporter_lib.sh"
scrapes=${4:-20}

simulator_registered_and_stopped
# mean / minimum / maximum of the numbers on stdin
figures() { awk '{s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1}
                 END {printf "mean %.1f ms, min %.1f, max %.1f", s / NR * 1000, lo * 1000, hi * 1000}'; }

for layouts in auto raw; do
  start_exporter --layouts "$layouts" --read-wait-ms 60000
  scrape "$work/cold.txt"
  cold_calls=$(sample "$work/cold.txt" pylix_read_calls)
  : >"$work/reads"
  : >"$work/scrapes"
  : >"$work/wall"
  for _ in $(seq "$scrapes"); do
    wall=$(curl -s -m 60 -o "$work/m.txt" -w '%{time_total}' "http://127.0.0.1:$port/metrics")
    echo "$wall" >>"$work/wall"
    sample "$work/m.txt" pylix_read_duration_seconds >>"$work/reads"
    sample "$work/m.txt" pylix_scrape_duration_seconds >>"$work/scrapes"
  done
  calls=$(sample "$work/m.txt" pylix_read_calls)
  per_call=$(awk -v calls="$calls" '{s += $1} END {printf "%.1f", s / NR / calls * 1000}' "$work/reads")
  echo "exporter scrapes, layouts $layouts: first read $cold_calls calls, then $calls calls a read ($per_call ms a call)"
  echo "  read   ($scrapes): $(figures <"$work/reads")"
  echo "  scrape ($scrapes): $(figures <"$work/scrapes")"
  echo "  HTTP round trip ($scrapes): $(figures <"$work/wall")"
  stop_exporter
done
