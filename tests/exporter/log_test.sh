#!/bin/bash
# pylix_exporter's log in the Windows Event Log, as a service writes it:
# each line reported under the event source pylix_exporter, with its level
# as the event's type, and none of them on stderr. NOTE: Wine 8's Event Log
# keeps nothing (ReadEventLogW fails with ERROR_HANDLE_EOF, `wevtutil qe`
# lists nothing): ReportEventW passes each line's text to Wine's "eventlog"
# debug channel (err for an error, warn for a warning, trace for the rest),
# which is where this test reads them back.
#   log_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
WINEDEBUG=-all,+eventlog,fixme+advapi start_exporter --log.file eventlog --log.format json --log.level debug
tries=0
until grep -q 'board read' "$work/exporter.err"; do
  tries=$((tries + 1))
  [ $tries -le 120 ] || fail "no event for the first read"
  curl -s -m 30 -o /dev/null "http://127.0.0.1:$port/metrics"
  sleep 0.5
done
events=$(tr -d '\r' <"$work/exporter.err")
grep -q 'RegisterEventSourceW ((null),L"pylix_exporter")' <<<"$events" ||
  fail "no event source pylix_exporter registered"
grep -q "^[0-9a-f]*:trace:eventlog:ReportEventW L\"{\\\\\"ts\\\\\":\\\\\"[0-9T:.Z-]*\\\\\",\\\\\"level\\\\\":\\\\\"info\\\\\",\\\\\"msg\\\\\":\\\\\"serving\\\\\",\\\\\"address\\\\\":\\\\\"127.0.0.1\\\\\",\\\\\"port\\\\\":\\\\\"$port\\\\\"}\"$" <<<"$events" ||
  fail "the serving line is not an information event in JSON"
grep -q '^[0-9a-f]*:trace:eventlog:ReportEventW L"{.*\\"level\\":\\"info\\",\\"msg\\":\\"board read\\"' <<<"$events" ||
  fail "the first read is not an information event"
if grep -q '^ts=\|^{"ts"' <<<"$events"; then fail "log lines went to stderr as well"; fi
echo "lines reported under the event source pylix_exporter, as information events, in JSON"
