#!/bin/bash
# The exporter comes back by itself from what happens to the service provider
# on a real machine, and its failed reads leave nothing behind:
#   recovery_test.sh PREFIX EXPORTER SIMULATOR
# - The provider killed and started anew, twice: after each round the values
#   are back with the same exporter (once an exporter stayed at pylix_up 0,
#   automation, 0x80004002 after the second round while a new one read fine).
# - The provider frozen, then gone from the registry: many failed reads, and
#   the exporter's handles do not grow with them.
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
# rpcss goes with the killed provider (see below): whatever way the test
# ends, none of its dead registrations is left to the prefix's next test.
at_exit 'kill_in_prefix rpcss.exe'
at_exit 'for pid in $(simulator_pids); do kill -CONT "$pid" 2>/dev/null; done'
start_exporter --read-wait-ms 2000

# The simulator's processes of this prefix.
simulator_pids() {
  for pid in $(pgrep -x "$(basename "$simulator" | cut -c1-15)"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && echo "$pid"
  done
}

# Scrapes once a second until CONDITION (an awk program over the scrape) holds,
# for up to SECONDS; the last scrape is in $work/last.txt.
until_scrape() {  # SECONDS WHAT AWK
  deadline=$(($(date +%s) + $1))
  while :; do
    scrape "$work/last.txt"
    awk "$3" "$work/last.txt" && return 0
    [ "$(date +%s)" -le $deadline ] || {
      echo "--- the last scrape"; grep '^pylix_' "$work/last.txt"
      fail "$2 not within $1 s"
    }
    sleep 1
  done
}
values='/^pylix_up 1/ {up = 1} /^pylix_item_value\{/ {items++} END {exit !(up && items == 16)}'
down='/^pylix_last_failure_info\{kind="automation"/ {down = 1} END {exit !down}'

# After rpcss and the simulator are started anew, the values are back within
# a few seconds mostly, about 36 s at the slowest measured (pylix's 30 s wait
# for a first start after rpcss's restart): the bound is two and a half times that.
recovery_bound=90
until_scrape $recovery_bound "the first values" "$values"

# NOTE: under Wine a killed provider is reachable again only once rpcss has
# restarted: Wine 8's rpcss hands its dead registration to every later
# activation (0x800706BA). The test ends rpcss with the simulator, as an
# operator would; Windows's RPCSS drops a dead server's registration itself.
for round in 1 2; do
  kill_in_prefix pylix_simulator.exe
  until_scrape 30 "round $round: an automation failure after the kill" "$down"
  kill_in_prefix rpcss.exe pylix_simulator.exe
  started=$(date +%s)
  until_scrape $recovery_bound "round $round: the values after rpcss and the simulator started anew" "$values"
  echo "round $round: values back $(($(date +%s) - started)) s after the restart"
done
renewed=$(sample "$work/last.txt" pylix_readers_renewed_total)
[ "${renewed:-0}" -ge 2 ] || fail "the readers were not made anew after the failed reads (renewed: '$renewed')"

# The handles of many failed reads. The figure is taken after a first few
# failed reads (what a failure path makes once, Wine's RPC included), then
# after many.
handles() { sample "$work/last.txt" process_open_fds; }
failed_reads() { sample "$work/last.txt" pylix_read_failures_total; }
# Reads failed since the figure FROM (counted from the scrapes).
wait_failed_reads() {  # COUNT WHAT
  from=$(failed_reads)
  until_scrape 300 "$2" "/^pylix_read_failures_total / {ok = \$2 >= $from + $1} END {exit !ok}"
}

# Frozen: the provider's process stops answering (its named objects stay).
for pid in $(simulator_pids); do kill -STOP "$pid"; done
wait_failed_reads 3 "the first failed reads of a frozen provider"
before=$(handles)
wait_failed_reads 25 "25 failed reads of a frozen provider"
frozen=$(handles)
for pid in $(simulator_pids); do kill -CONT "$pid"; done
echo "frozen provider: handles $before after 3 failed reads, $frozen after 25 more"

# Gone: the provider killed and its class unregistered.
kill_in_prefix pylix_simulator.exe
sh "$wine_run" "$prefix" "$simulator" /unregserver >/dev/null || fail "cannot unregister the simulator"
kill_in_prefix rpcss.exe
wait_failed_reads 3 "the first failed reads of a provider that is not registered"
before_gone=$(handles)
wait_failed_reads 50 "50 failed reads of a provider that is not registered"
gone=$(handles)
echo "provider not registered: handles $before_gone after 3 failed reads, $gone after 50 more"
# A few handles may come and go with the reads' timing (a reader made anew).
[ $((frozen - before)) -le 4 ] || fail "25 failed reads of a frozen provider kept $((frozen - before)) handles"
[ $((gone - before_gone)) -le 4 ] || fail "50 failed reads of an unregistered provider kept $((gone - before_gone)) handles"

# And back, with the same exporter.
simulator_registered_and_stopped
kill_in_prefix rpcss.exe
until_scrape $recovery_bound "the values once the simulator is registered again" "$values"
echo "values back; reads abandoned: $(sample "$work/last.txt" pylix_reads_abandoned_total)," \
  "readers made anew: $(sample "$work/last.txt" pylix_readers_renewed_total)"
