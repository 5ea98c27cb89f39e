#!/bin/bash
# How long pylix_exporter takes to give values again after the simulated
# service provider is killed and Wine's rpcss is started anew, as
# exporter_prometheus does it: scraped every INTERVAL seconds with that
# timeout (as Prometheus there), the exporter's --read-wait-ms WAIT, the
# simulator killed, its failure seen, then rpcss and the simulator killed.
# Prints each round's recovery and what the scrapes said meanwhile, the
# spread of the recoveries, the rounds stuck in Wine's DCOM deadlock, and the
# spread of the steady reads' durations (they must stay below the wait):
#   exporter_recovery.sh PREFIX EXPORTER SIMULATOR [ROUNDS [WAIT_MS [INTERVAL_S]]]
. "$(dirname "$0")/../tests/support/shell/exporter_lib.sh"
rounds=${4:-5}
wait_ms=${5:-2000}
interval=${6:-3}

now() { date +%s.%N; }

simulator_registered_and_stopped
at_exit 'kill_in_prefix rpcss.exe 2>/dev/null'
start_exporter --read-wait-ms "$wait_ms"
echo "exporter recovery: --read-wait-ms $wait_ms, a scrape every $interval s with that timeout, $rounds rounds"
log=$work/scrapes.txt
: >"$log"
# One line a scrape: when it was sent, then pylix_up and the failure's kind
# and HRESULT, the items, whether a read was running, the reads started, the
# last finished read's duration and calls; "none" for no answer in time.
(
  while :; do
    sent=$(now)
    if curl -s -m "$interval" -o "$work/s.txt" "http://127.0.0.1:$port/metrics"; then
      awk -v sent="$sent" '
        /^pylix_up / {up = $2}
        /^pylix_last_failure_info/ {match($0, /kind="[^"]*",hresult="[^"]*"/); why = substr($0, RSTART, RLENGTH)}
        /^pylix_item_value\{/ {items++}
        /^pylix_read_in_progress / {running = $2}
        /^pylix_reads_total / {reads = $2}
        /^pylix_read_duration_seconds / {took = $2}
        /^pylix_read_calls / {calls = $2}
        END {printf "%s up=%s %s items=%d running=%s reads=%s took=%s calls=%s\n", sent, up, why == "" ? "-" : why,
                    items, running, reads, took, calls}' \
        "$work/s.txt" >>"$log"
    else
      echo "$sent none" >>"$log"
    fi
    sleep "$(awk -v sent="$sent" -v t="$(now)" -v i="$interval" 'BEGIN {d = i - (t - sent); print (d > 0 ? d : 0)}')"
  done
) &
scraper=$!
at_exit "kill $scraper 2>/dev/null; wait $scraper 2>/dev/null"

# Waits up to SECONDS for a scrape sent after FROM whose line matches PATTERN;
# prints its time.
scrape_after() {  # FROM SECONDS PATTERN
  deadline=$(awk -v f="$1" -v s="$2" 'BEGIN {printf "%.3f", f + s}')
  while awk -v t="$(now)" -v d="$deadline" 'BEGIN {exit !(t < d)}'; do
    found=$(awk -v from="$1" -v pattern="$3" '$1 > from && $0 ~ pattern {print $1; exit}' "$log")
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}

start=$(now)
scrape_after "$start" 120 'up=1 .* items=16' >/dev/null || fail "the exporter never gave values"
: >"$work/figures"
for round in $(seq "$rounds"); do
  killed=$(now)
  kill_in_prefix pylix_simulator.exe 2>/dev/null
  scrape_after "$killed" 60 'kind="automation"' >/dev/null || fail "round $round: no failure seen after the kill"
  sleep "$interval"
  restarted=$(now)
  kill_in_prefix rpcss.exe pylix_simulator.exe 2>/dev/null
  if back=$(scrape_after "$restarted" 60 'up=1 .* items=16'); then
    seconds=$(awk -v a="$restarted" -v b="$back" 'BEGIN {printf "%.1f", b - a}')
  else
    seconds=stuck
  fi
  # What the scrapes in between said, counted by answer.
  between=$(awk -v from="$restarted" -v to="${back:-9e18}" '$1 > from && $1 < to {
      if ($2 == "none") what = "no answer"; else if ($3 == "-") what = "up"; else what = $3
      if ($0 ~ /running=1/ && $2 != "none") what = what "+running"
      n[what]++}
    END {for (w in n) {printf "%s%s x%d", sep, w, n[w]; sep = ", "}}' "$log")
  # Reads started meanwhile: one that never ends shows as a single one.
  reads=$(awk -v from="$restarted" -v to="${back:-9e18}" '$1 > from && $1 < to && $6 ~ /^reads=/ {
      sub("reads=", "", $6); if (first == "") first = $6; last = $6} END {print last - first + 1}' "$log")
  echo "round $round: values back ${seconds} s after rpcss was restarted ($between; $reads reads started)"
  echo "$seconds" >>"$work/figures"
  if [ "$seconds" = stuck ]; then
    # Wine's DCOM deadlock in the simulator (tests/exporter/prometheus_test.sh
    # says more): only starting both anew ends it.
    echo "  a read stuck for 60 s: rpcss and the simulator started anew"
    again=$(now)
    kill_in_prefix rpcss.exe pylix_simulator.exe 2>/dev/null
    scrape_after "$again" 60 'up=1 .* items=16' >/dev/null || fail "round $round: no values after starting both anew"
  fi
done
grep -qv stuck "$work/figures" &&
  echo "exporter recovery over $(grep -cv stuck "$work/figures") rounds: $(grep -v stuck "$work/figures" | sort -n |
    awk '{v[NR] = $1; s += $1} END {printf "min %.1f s, median %.1f s, mean %.1f s, max %.1f s", v[1], v[int((NR + 1) / 2)], s / NR, v[NR]}')"
echo "rounds with a read stuck in Wine's DCOM deadlock: $(grep -c stuck "$work/figures") of $rounds"
# Each steady read's duration, once (the first scrape that shows it).
awk '/calls=22$/ {sub("took=", "", $7); if (!($7 in seen)) {seen[$7] = 1; print $7}}' \
  "$log" | sort -n >"$work/reads"
[ -s "$work/reads" ] && echo "steady reads (22 calls): $(awk '{v[NR] = $1} END {printf "%d reads, median %.2f s, 95th %.2f s, max %.2f s", NR, v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)], v[NR]}' "$work/reads")"
exit 0
