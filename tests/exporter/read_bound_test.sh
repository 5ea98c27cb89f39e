#!/bin/bash
# A scrape waits for the board's read only up to --read-wait-ms: while pylix
# starts the service provider (which takes seconds), scrapes answer at once
# with pylix_up 0 and kind timeout, and no second read starts while the first
# runs; once it is done, the values come.
#   read_bound_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/exporter_lib.sh"

simulator_registered_and_stopped
start_exporter --read-wait-ms 100

scrape "$work/first.txt"
[ "$(sample "$work/first.txt" pylix_read_in_progress)" = 1 ] ||
  fail "the first scrape waited for the read: $(cat "$work/first.txt")"
[ "$(sample "$work/first.txt" pylix_up)" = 0 ] || fail "pylix_up is not 0 while reading"
sample "$work/first.txt" 'pylix_last_failure_info{kind="timeout",hresult="0x800705B4"}' >/dev/null ||
  fail "no timeout failure reported: $(grep failure "$work/first.txt")"

answered=1
while :; do
  scrape "$work/next.txt"
  answered=$((answered + 1))
  [ "$(sample "$work/next.txt" pylix_up)" = 1 ] && break
  [ "$(sample "$work/next.txt" pylix_reads_total)" = 1 ] ||
    fail "a second read started while the first ran"
  [ $answered -le 600 ] || fail "the read never finished"
done
sample "$work/next.txt" 'pylix_item_value{item="0",name="CPU Package"}' >/dev/null ||
  fail "no values after the read: $(cat "$work/next.txt")"
echo "$answered scrapes answered while the service provider started"
