#!/bin/bash
# The exporter comes back by itself from what happens to the service provider
# on a real machine, and its failed reads leave nothing behind:
#   recovery_test.sh PREFIX EXPORTER SIMULATOR
# - The provider killed and started anew, twice: after each round the values
#   are back with the same exporter (once an exporter stayed at pylix_up 0,
#   automation, 0x80004002 after the second round while a new one read fine).
# - The provider killed with rpcss left as it was: many reads fail in Wine's
#   RPC, and the exporter's handles grow by no more than Wine's RPC keeps.
# - The provider frozen beyond the abandon bound: the held read abandoned, the
#   values back once it goes on.
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
# From an rpcss of its own: one that an earlier kill left with a dead
# registration would fail every read (see below).
kill_in_prefix rpcss.exe
# rpcss goes with the killed provider (see below): whatever way the test
# ends, none of its dead registrations is left to the prefix's next test.
at_exit 'kill_in_prefix rpcss.exe'
at_exit 'for pid in $(simulator_pids); do kill -CONT "$pid" 2>/dev/null; done'
start_exporter --read-wait-ms 2000

# The simulator's processes of this prefix.
simulator_pids() {
  for pid in $(pgrep -x "$(basename "$simulator" | cut -c1-15)"); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && echo "$pid"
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
      # Whether a new process reads the provider (stale state in the
      # exporter's process) or not (the provider or rpcss).
      echo "--- a new process's read"
      timeout 60 sh "$wine_run" "$prefix" "$(dirname "$exporter")/pylix_probe.exe" cpu 2>&1 | head -3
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
# The exporter's handles and its failed reads as the last scrape gave them.
handles() { sample "$work/last.txt" process_open_fds; }
failed_reads() { sample "$work/last.txt" pylix_read_failures_total; }
# Scrapes until COUNT more reads have failed.
wait_failed_reads() {  # COUNT WHAT
  from=$(failed_reads)
  until_scrape 300 "$2" "/^pylix_read_failures_total / {ok = \$2 >= $from + $1} END {exit !ok}"
}

until_scrape $recovery_bound "the first values" "$values"

# NOTE: under Wine a killed provider is reachable again only once rpcss has
# restarted: Wine 8's rpcss hands its dead registration to every later
# activation (0x800706BA). The test ends rpcss with the simulator, as an
# operator would; Windows's RPCSS drops a dead server's registration itself.
# Each round the provider stays away for a few failed reads, as it does
# between an operator's scrapes.
for round in 1 2; do
  kill_in_prefix pylix_simulator.exe
  until_scrape 30 "round $round: an automation failure after the kill" "$down"
  wait_failed_reads 4 "round $round: failed reads while the provider is away"
  kill_in_prefix rpcss.exe pylix_simulator.exe
  started=$(date +%s)
  until_scrape $recovery_bound "round $round: the values after rpcss and the simulator started anew" "$values"
  echo "round $round: values back $(($(date +%s) - started)) s after the restart"
done
renewed=$(sample "$work/last.txt" pylix_readers_renewed_total)
[ "${renewed:-0}" -ge 2 ] || fail "the readers were not made anew after the failed reads (renewed: '$renewed')"

# The handles of many failed reads: the figure is taken after a first few
# failed reads (what a failure path makes once), then after many. NOTE: Wine
# 8 keeps a handle inside its RPC for every failed activation of a provider
# that went away, with no pylix in the process: a bare client's
# CoCreateInstance failing with 0x800706BA keeps 1 handle per call on one
# thread, 3 on a thread of its own. So each failed read may keep 1, and each
# reader made anew 2 more; anything beyond that (and a few that come and go
# with the reads' timing) is kept by the exporter or pylix.
kept_by() {  # COUNT WHAT
  wait_failed_reads 3 "the first failed reads: $2"
  first=$(handles) first_failed=$(failed_reads) first_renewed=$(sample "$work/last.txt" pylix_readers_renewed_total)
  wait_failed_reads "$1" "$1 failed reads: $2"
  failed=$(($(failed_reads) - first_failed))
  renewed=$(($(sample "$work/last.txt" pylix_readers_renewed_total) - first_renewed))
  kept=$(($(handles) - first))
  echo "$2: $first handles after 3 failed reads, $(handles) after $failed more, $renewed readers made anew"
  # A quarter more than one a read: what the reads' timing varies by (three
  # runs: 33, 59 and 59 kept by 50 failed reads and 4 readers made anew).
  [ $kept -le $((failed * 5 / 4 + 2 * renewed + 4)) ] ||
    fail "$failed failed reads ($2) kept $kept handles: more than Wine's RPC keeps"
}

# Killed, and rpcss not started anew: every read fails at once in Wine's RPC
# (0x800706BA), after pylix has started the simulator again.
kill_in_prefix pylix_simulator.exe
kept_by 50 "a killed provider"
kill_in_prefix rpcss.exe pylix_simulator.exe
until_scrape $recovery_bound "the values after the killed provider" "$values"

# Frozen: the provider's process stops (its named objects stay) for longer
# than the exporter's abandon bound (40 s): the read held by it is abandoned
# and a new reader reads (and is held too); once the provider goes on, both
# reads end, the abandoned reader with them, and the values are back.
abandoned_before=$(sample "$work/last.txt" pylix_reads_abandoned_total)
for pid in $(simulator_pids); do kill -STOP "$pid"; done
frozen_at=$(date +%s)
until [ $(($(date +%s) - frozen_at)) -ge 60 ]; do scrape "$work/last.txt"; sleep 2; done
echo "frozen for 60 s: $(grep -E '^(pylix_read_failures_total|pylix_reads_total|pylix_reads_abandoned_total|pylix_abandoned_readers|process_open_fds) ' "$work/last.txt" | tr '\n' ' ')"
[ "$(sample "$work/last.txt" pylix_reads_abandoned_total)" -gt "$abandoned_before" ] ||
  fail "no read was abandoned while the provider was frozen for 60 s"
for pid in $(simulator_pids); do kill -CONT "$pid"; done
until_scrape $recovery_bound "the values and no abandoned reader left after the frozen provider" \
  '/^pylix_up 1/ {up = 1} /^pylix_item_value\{/ {items++} /^pylix_abandoned_readers 0/ {ended = 1}
   END {exit !(up && items == 16 && ended)}'
echo "back after the freeze: $(grep -E '^(pylix_abandoned_readers|process_open_fds) ' "$work/last.txt" | tr '\n' ' ')"

echo "reads abandoned: $(sample "$work/last.txt" pylix_reads_abandoned_total)," \
  "readers made anew: $(sample "$work/last.txt" pylix_readers_renewed_total)"
