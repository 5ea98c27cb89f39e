#!/bin/bash
# A real Prometheus scrapes the exporter every few seconds while the simulated
# service provider runs, is killed, and comes back:
#   prometheus_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"
command -v promtool >/dev/null || fail "promtool is not installed"

# A scrape answers only with a read that ends within --read-wait-ms, and a
# scrape that comes when no read runs starts one: with reads longer than the
# wait but shorter than the interval, no scrape ever has values. A steady
# read (22 calls) takes 0.45 s on a quiet machine and up to 0.94 s on two
# loaded cores (bench/exporter_recovery.sh): the wait is twice that, and
# Prometheus's timeout and interval are above the wait.
interval=3
wait_ms=2000
# After rpcss and the simulator are started anew the values are back once the
# simulator has started and a read has ended within a scrape's wait: 4 to 6 s
# mostly; about 36 s when the first start after the restart waits out 30 s
# (pylix's wait for the provider, not_ready, or the activation on the rpcss
# being started, 0x800706BA) and the next read gets the values. The bound is
# two and a half times that.
recovery_bound=90
# The exporter abandons a read that runs longer than 40 s (its bound with
# this wait) and reads anew on a new reader; a provider that Wine's DCOM
# deadlocked holds the new read too. A read that still runs this long after
# one was abandoned is taken for that (see values_back).
stuck_after=30
# A few scrapes.
scrapes() { echo $(($1 * interval)); }

simulator_registered_and_stopped
# The test kills the simulator: whatever way it ends, rpcss goes too, so that
# no dead registration is left to the prefix's next test.
at_exit 'kill_in_prefix rpcss.exe'
start_exporter --read-wait-ms $wait_ms

prometheus_interval=$interval
. "$(dirname "$0")/../support/shell/prometheus_lib.sh"
start_prometheus

# What the scrapes of the last SECONDS said, one line a scrape: the time,
# pylix_up, the failure's kind and HRESULT, a read running, the reads
# started, the last read's duration.
history() {  # SECONDS
  end=$(date +%s)
  for metric in pylix_up pylix_last_failure_info pylix_read_in_progress pylix_reads_total pylix_reads_abandoned_total pylix_read_duration_seconds; do
    curl -s -m 10 -G "$prometheus_url/api/v1/query_range" --data-urlencode "query=$metric" \
      --data-urlencode "start=$((end - $1))" --data-urlencode "end=$end" --data-urlencode "step=$interval" |
      jq -r --arg m "$metric" '.data.result[] | (.metric.kind // "") as $k | (.metric.hresult // "") as $h |
        .values[] | "\(.[0]) \($m)\(if $k != "" then "{\($k),\($h)}" else "" end)=\(.[1])"'
  done | sort -n | awk '$1 != t {if (line) print line; t = $1; line = $1} {line = line " " $2} END {print line}'
}
eventually $((60 + $(scrapes 3))) 'count_over_time(up{job="pylix"}[1m]) >= 3' ||
  prometheus_fail "Prometheus did not scrape the exporter three times: $(query 'up')"
[ "$(query 'up{job="pylix"}' | awk '{print $NF}')" = 1 ] || fail "up is not 1"

# Waits up to the bound for the simulator's values. NOTE: now and then a read
# never ends in Wine's COM: its DCOM deadlocks the simulator (the exporter's
# read waits in a proxy's Release while the simulator, serving RemRelease,
# waits for calls to end with combase's interface-registration lock held, so
# that no client gets an object from it any more), or an activation waits on
# an rpcss that is starting. The exporter abandons the stuck read and reads
# on a new reader, which is all it can do: when the new read is held too
# (a read abandoned and still in its call, and a read running for
# $stuck_after s), the provider itself is stuck, and rpcss and the simulator
# are started anew (at most twice), as an operator would.
values_back() {  # WHAT
  restarts=0
  deadline=$(($(date +%s) + recovery_bound))
  while [ -z "$(query '(pylix_up == 1) and on() (count(pylix_item_value) == 16)')" ]; do
    if [ $restarts -lt 2 ] && [ $(($(date +%s) - restarted_at)) -ge $stuck_after ] &&
       [ -n "$(query "pylix_abandoned_readers > 0 and on()
         min_over_time(pylix_read_in_progress[${stuck_after}s]) == 1 and on()
         count_over_time(pylix_read_in_progress[${stuck_after}s]) >= $((stuck_after / interval - 2))")" ]; then
      echo "NOTE: $1: a read abandoned and the next one held for $stuck_after s: the provider is stuck in" \
        "Wine's COM; rpcss and the simulator started anew"
      restarts=$((restarts + 1))
      restarted_at=$(date +%s)
      deadline=$((restarted_at + recovery_bound))
      kill_in_prefix rpcss.exe pylix_simulator.exe
    fi
    if [ "$(date +%s)" -gt $deadline ]; then
      echo "--- the scrapes since the start"; history $(($(date +%s) - restarted_at + interval))
      fail "$1: no values within $recovery_bound s"
    fi
    sleep 1
  done
}
restarted_at=$(date +%s)
values_back "the first read"

# The item series carry the simulator's names, with plausible values.
items=$(query 'last_over_time(pylix_item_value[1m])')
echo "$items" | grep -q 'name=CPU Package' || fail "no item series for CPU Package: $items"
[ "$(echo "$items" | wc -l)" -eq 16 ] || fail "not the simulator's 16 items: $items"
within() {  # PROMQL LOW HIGH
  value=$(query "$1" | awk '{print $NF}')
  [ -n "$value" ] && awk -v v="$value" -v low="$2" -v high="$3" 'BEGIN {exit !(v >= low && v <= high)}' ||
    fail "$1 is '$value', not within $2..$3"
}
within 'last_over_time(pylix_item_value{name="+12V"}[1m])' 11000 13000
within 'last_over_time(pylix_item_value{name="CPU Package"}[1m])' 20000 100000
within 'last_over_time(pylix_sensor_temperature_celsius{sensor="CPU Package"}[1m])' 20 100
within 'last_over_time(pylix_sensor_voltage_volts{sensor="+12V"}[1m])' 11 13
within 'last_over_time(pylix_cpu_core_frequency_hertz{core="0"}[1m])' 100000000 10000000000

# Its output passes Prometheus's own check.
scrape "$work/metrics.txt"
promtool check metrics <"$work/metrics.txt" >"$work/promtool.txt" 2>&1 ||
  fail "promtool check metrics: $(cat "$work/promtool.txt")"

# The simulator killed: the health metric says so within a scrape or two,
# and Prometheus keeps scraping. NOTE: Wine 8's rpcss hands the killed
# server's registration to every later activation (0x800706BA) until rpcss
# itself restarts, so the failure lasts until then.
scrapes_before=$(query 'count_over_time(up{job="pylix"}[10m])' | awk '{print $NF}')
killed_at=$(date +%s)
kill_in_prefix pylix_simulator.exe
eventually "$(scrapes 4)" 'pylix_up == 0' || fail "pylix_up is not 0 a few scrapes after the kill"
echo "pylix_up 0 after $(($(date +%s) - killed_at)) s"
# A read under way at the kill may first overrun the scrape's wait (kind
# timeout); the reads after it fail at once.
eventually "$(scrapes 4)" 'pylix_last_failure_info{kind="automation",hresult=~"0x8.*",message!=""}' ||
  fail "no automation failure with its HRESULT and message reported: $(query pylix_last_failure_info)"
# The log says so in one line, with pylix's message.
log_lines() { tr -d '\r' <"$work/exporter.err" | grep '^ts='; }
log_lines | grep -q '^ts=[^ ]* level=warn msg="board cannot be read" kind=automation hresult=0x8[0-9A-F]\{7\} message="[^"]' ||
  fail "no log line of the failure with its kind, HRESULT and message: $(log_lines)"
sleep "$(scrapes 1)"
[ "$(query 'up{job="pylix"}' | awk '{print $NF}')" = 1 ] || fail "the exporter went down with the service"
scrapes_after=$(query 'count_over_time(up{job="pylix"}[10m])' | awk '{print $NF}')
[ "$scrapes_after" -gt "$scrapes_before" ] || fail "Prometheus stopped scraping"

# Back: rpcss and the simulator started anew; pylix.dll starts the simulator
# through EXEPATH on its next call, and the first scrape that ends after a
# read that succeeded within its wait has the values.
restarted_at=$(date +%s)
kill_in_prefix rpcss.exe pylix_simulator.exe
values_back "after the restart"
back=$(($(date +%s) - restarted_at))
# A recovery slower than the measured ones shows what the scrapes said.
[ $back -le 10 ] || { echo "--- a slow recovery: the scrapes since the start"; history $((back + interval)); }
# The log: the first read, then each change of state once (the same failure
# on every read while down is logged once), and the way back.
log_lines | sed -n 's/^ts=[^ ]* level=\([a-z]*\) msg="\{0,1\}\([^"=]*\)"\{0,1\} \(kind=[a-z_]* hresult=[0-9A-Fx]*\)\{0,1\}.*/\1 \2 \3/p' |
  grep -v '^info serving' >"$work/states.txt"
case $(head -1 "$work/states.txt") in
  "info board read " | "warn board cannot be read "*) ;;
  *) fail "the first read is not logged: $(log_lines)" ;;
esac
[ "$(tail -1 "$work/states.txt")" = "info board readable again " ] || fail "the way back is not logged: $(log_lines)"
[ -z "$(uniq -d "$work/states.txt")" ] || fail "a state logged twice in a row: $(log_lines)"
echo "logged: $(tr '\n' ';' <"$work/states.txt")"
echo "values back $back s after rpcss and the simulator were last started anew" \
  "(bound $recovery_bound s); Prometheus scraped $scrapes_after times before"
