#!/bin/bash
# pylix_exporter under concurrent scrapers and connections that never finish
# a request, against the simulator: for each number of scrapers (curl, each
# on a connection of its own, scraping again as soon as it is answered), the
# answers by status and how long they took, and how long one more scrape took
# meanwhile (once a second, as a second Prometheus would send it); then, with
# connections held open that sent nothing or half a request, how the real
# scrapes fared:
#   exporter_load.sh PREFIX EXPORTER SIMULATOR [SECONDS [SCRAPERS... ]]
# EXPORTER's own options (e.g. --web.max-requests) go in $PYLIX_EXPORTER_ARGS.
. "$(dirname "$0")/../tests/support/shell/exporter_lib.sh"
seconds=${4:-10}
shift $(($# < 4 ? $# : 4))
loads=("$@")
[ ${#loads[@]} -gt 0 ] || loads=(4 8 16 50)
half_open=${PYLIX_HALF_OPEN:-70}

simulator_registered_and_stopped
# shellcheck disable=SC2086
start_exporter ${PYLIX_EXPORTER_ARGS:-}
scrape "$work/first.txt"
echo "exporter load: $seconds s a load${PYLIX_EXPORTER_ARGS:+, options $PYLIX_EXPORTER_ARGS}"

# One scrape by curl: "STATUS SECONDS" (000 when there was no answer in 60 s).
one_scrape() {
  curl -s -m 60 -o /dev/null -w '%{http_code} %{time_total}\n' "http://127.0.0.1:$port/metrics"
}

# STATUS SECONDS lines on stdin: the count of each status, the median, the
# 99th percentile and the slowest.
scrapes_summary() {
  sort -k2,2g | awk '{n[$1]++; t[NR] = $2}
    END {if (NR == 0) {printf "none sent"; exit}
         s = ""; for (k in n) s = s sprintf("%s%d x %s", s == "" ? "" : ", ", n[k], k == "000" ? "no answer" : k)
         p99 = int(NR * 0.99); if (p99 < 1) p99 = 1
         printf "%d: %s; median %.0f ms, p99 %.0f ms, slowest %.0f ms", NR, s,
                t[int((NR + 1) / 2)] * 1000, t[p99] * 1000, t[NR] * 1000}'
}

for scrapers in "${loads[@]}"; do
  end=$(($(date +%s) + seconds))
  # Each scraper scrapes again as soon as it is answered, until the end; its
  # last scrape is waited for (up to 60 s).
  loops=()
  for i in $(seq "$scrapers"); do
    (while [ "$(date +%s)" -lt $end ]; do one_scrape; done >"$work/load.$i") &
    loops+=($!)
  done
  sleep 1
  # One more scrape every second meanwhile, as a second Prometheus would.
  : >"$work/extra.txt"
  while [ "$(date +%s)" -lt $end ]; do
    one_scrape >>"$work/extra.txt"
    sleep 1
  done
  wait "${loops[@]}"
  exporter_alive || fail "the exporter ended under $scrapers scrapers"
  printf '%3d scrapers, %d s: scrapes %s\n' "$scrapers" "$seconds" "$(cat "$work"/load.* | scrapes_summary)"
  printf '    one more scrape each second: %s\n' "$(scrapes_summary <"$work/extra.txt")"
  rm -f "$work"/load.*
done

# Connections that send nothing, then ones that send half a request, held
# for the whole load, while one real scrape after another is sent.
for kind in nothing half; do
  held=()
  for _ in $(seq "$half_open"); do
    (
      exec 3<>"/dev/tcp/127.0.0.1/$port" || exit
      [ $kind = half ] && printf 'GET /metrics HTTP/1.1\r\nHost: x\r\n' >&3
      sleep $((seconds + 5))
    ) 2>/dev/null &
    held+=($!)
  done
  sleep 0.5
  : >"$work/real.txt"
  end=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -lt $end ]; do one_scrape >>"$work/real.txt"; done
  kill "${held[@]}" 2>/dev/null
  wait "${held[@]}" 2>/dev/null
  label="$half_open connections that sent nothing"
  [ $kind = half ] && label="$half_open connections that sent half a request"
  printf '%s: real scrapes %s\n' "$label" "$(scrapes_summary <"$work/real.txt")"
done
