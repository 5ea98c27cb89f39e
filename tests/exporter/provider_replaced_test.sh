#!/bin/bash
# A provider replaced between two scrapes, with no failed read between them:
# killed while no read runs, and started anew by pylix in the next read. That
# read succeeds, and it is a full one (the lists read again), because the
# provider's process is another; the read after it is steady again.
#   provider_replaced_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
# NOTE: under Wine a killed provider is reachable again only once rpcss has
# restarted (recovery_test.sh): the test ends rpcss with the simulator.
kill_in_prefix rpcss.exe
at_exit 'kill_in_prefix rpcss.exe'
start_exporter --read-wait-ms 60000

# Scrapes (waiting up to 90 s) into $work/NAME.txt.
scrape_long() {  # NAME
  status=$(curl -s -m 90 -o "$work/$1.txt" -w '%{http_code}' "http://127.0.0.1:$port/metrics")
  [ "$status" = 200 ] || fail "GET /metrics answered '$status'"
}
calls() { sample "$work/$1.txt" pylix_read_calls; }
failures() { sample "$work/$1.txt" pylix_read_failures_total; }
up() { [ "$(sample "$work/$1.txt" pylix_up)" = 1 ]; }
# Whether a simulator of this prefix runs.
simulator_alive() {
  for pid in $(pgrep -x "$(basename "$simulator" | cut -c1-15)"); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && return 0
  done
  return 1
}

# A restart right after rpcss's can make pylix's first read wait out its 30 s
# (not_ready): a round with a failed read in it proves nothing, and is tried
# again, up to three times.
for attempt in 1 2 3; do
  # The first read after rpcss's start may wait out pylix's 30 s, and fail.
  for _ in 1 2 3 4 5; do
    scrape_long before
    up before && [ "$(calls before)" = 13 ] && break
  done
  up before && [ "$(calls before)" = 13 ] || fail "no steady read of 13 calls: $(grep '^pylix_' "$work/before.txt")"
  kill_in_prefix pylix_simulator.exe rpcss.exe
  tries=0
  while simulator_alive; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "the simulator does not end"
    sleep 0.1
  done
  scrape_long after
  if up after && [ "$(failures after)" = "$(failures before)" ]; then
    [ "$(calls after)" = 22 ] ||
      fail "the read of the new provider made $(calls after) calls, not a full read's 22"
    scrape_long next
    up next && [ "$(calls next)" = 13 ] || fail "the read after it is not steady: $(calls next) calls"
    echo "attempt $attempt: the new provider's read made 22 calls, the next 13"
    exit 0
  fi
  echo "attempt $attempt: a read failed meanwhile ($(grep '^pylix_last_failure_info' "$work/after.txt"))"
done
fail "every attempt had a failed read between the provider's kill and its new start"
