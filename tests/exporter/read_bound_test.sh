#!/bin/bash
# A scrape waits for the board's read only up to --read-wait-ms: while pylix
# starts the service provider (which takes seconds), scrapes answer at once
# with pylix_up 0 and kind timeout, and no second read starts while the first
# runs; once it is done, the values come.
#   read_bound_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
start_exporter --read-wait-ms 100

scrape "$work/first.txt"
[ "$(sample "$work/first.txt" pylix_read_in_progress)" = 1 ] ||
  fail "the first scrape waited for the read: $(cat "$work/first.txt")"
[ "$(sample "$work/first.txt" pylix_up)" = 0 ] || fail "pylix_up is not 0 while reading"
sample "$work/first.txt" 'pylix_last_failure_info{kind="timeout",hresult="0x800705B4"}' >/dev/null ||
  fail "no timeout failure reported: $(grep failure "$work/first.txt")"

# Until the first read has finished (no read's calls counted yet), every
# scrape waits for that same read.
answered=1
while :; do
  scrape "$work/next.txt"
  answered=$((answered + 1))
  [ "$(sample "$work/next.txt" pylix_read_calls)" = 0 ] || break
  [ "$(sample "$work/next.txt" pylix_reads_total)" = 1 ] ||
    fail "a second read started while the first ran: $(grep -E '^pylix_(up|last|read|reads)' "$work/next.txt")"
  [ $answered -le 600 ] || fail "the first read never finished"
done
echo "$answered scrapes answered while pylix started the service provider"
# Later reads (about half a second each) outlast the 100 ms wait too; a scrape
# that comes while one runs waits for it, and gets its values when it ends
# within the wait.
while [ "$(sample "$work/next.txt" pylix_up)" != 1 ]; do
  scrape "$work/next.txt"
  answered=$((answered + 1))
  [ $answered -le 600 ] || fail "no scrape got the values of a read"
done
sample "$work/next.txt" 'pylix_item_value{item="0",name="CPU Package"}' >/dev/null ||
  fail "no values after the read: $(cat "$work/next.txt")"
