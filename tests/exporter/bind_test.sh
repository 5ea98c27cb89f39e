#!/bin/bash
# An address that cannot be served, from the console and as a service: a
# busy port ends the console program with status 1 and the reason, and the
# service stops (not left START_PENDING) with its exit code; a host name is
# resolved, a listen address without a port is a usage error, and another
# telemetry path moves the metrics.
#   bind_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
# This exporter holds the busy port.
start_exporter
busy=$port

# The console: `--listen=...` taken, the port in use said in words and in the log.
status=0
timeout 60 sh "$wine_run" "$prefix" "$exporter" "--listen=127.0.0.1:$busy" >"$work/second.out" 2>"$work/second.err" ||
  status=$?
[ $status = 1 ] || fail "a second exporter on port $busy ended with $status, not 1: $(cat "$work/second.err")"
tr -d '\r' <"$work/second.err" >"$work/second.txt"
grep -q "^pylix_exporter: cannot serve at 127.0.0.1 port $busy: the address is in use" "$work/second.txt" ||
  fail "no reason for the busy port: $(cat "$work/second.txt")"
grep -q "^ts=[^ ]* level=error msg=\"cannot serve\" address=127.0.0.1 port=$busy error=." "$work/second.txt" ||
  fail "no log line for the busy port: $(cat "$work/second.txt")"
echo "console: $(head -1 "$work/second.txt")"

# An address of another machine (TEST-NET-1, never assigned): status 1, in words.
status=0
timeout 60 sh "$wine_run" "$prefix" "$exporter" --listen 192.0.2.1:0 >/dev/null 2>"$work/other.err" || status=$?
[ $status = 1 ] && grep -q "cannot serve at 192.0.2.1 port 0: not an address of this machine" "$work/other.err" ||
  fail "another machine's address ended with $status: $(cat "$work/other.err")"

# A usage error: status 2, nothing served.
for wrong in "--listen=127.0.0.1" "--listen"; do
  status=0
  timeout 60 sh "$wine_run" "$prefix" "$exporter" $wrong >/dev/null 2>"$work/usage.err" || status=$?
  [ $status = 2 ] || fail "'$wrong' ended with $status, not 2: $(cat "$work/usage.err")"
done

# A host name: localhost is served at its IPv4 address.
first_job=$exporter_job
exporter_job=
start_exporter --listen localhost:0
curl -s -m 30 -o /dev/null "http://127.0.0.1:$port/" || fail "nothing serves localhost:0 at 127.0.0.1:$port"
stop_exporter
echo "localhost:0 served at 127.0.0.1:$port"

# Another telemetry path (and one reader): the metrics there, the landing
# page linking to it, /metrics not found.
start_exporter --web.telemetry-path /board/metrics --readers 1 --read-wait-ms 60000
code=$(curl -s -m 90 -o "$work/moved.txt" -w '%{http_code}' "http://127.0.0.1:$port/board/metrics")
[ "$code" = 200 ] && grep -q '^pylix_up [01]$' "$work/moved.txt" ||
  fail "/board/metrics answered $code: $(head -5 "$work/moved.txt")"
code=$(curl -s -m 30 -o "$work/old.txt" -w '%{http_code}' "http://127.0.0.1:$port/metrics")
[ "$code" = 404 ] && grep -q 'the metrics are at /board/metrics' "$work/old.txt" ||
  fail "/metrics answered $code: $(cat "$work/old.txt")"
curl -s -m 30 "http://127.0.0.1:$port/" | grep -q 'href="/board/metrics"' ||
  fail "the landing page does not link to /board/metrics"
grep -q "serving http://127.0.0.1:$port/board/metrics" "$work/exporter.err" || fail "the first line does not name the path"
stop_exporter
exporter_job=$first_job
echo "--web.telemetry-path /board/metrics served, /metrics 404"

# The service on the busy port: stopped with the exporter's status 1 as its
# service-specific exit code, within seconds.
installed=
at_exit '[ -z "$installed" ] || { wine sc stop pylix_exporter >/dev/null 2>&1; sh "$wine_run" "$prefix" "$exporter" remove >/dev/null 2>&1; }'
sh "$wine_run" "$prefix" "$exporter" install --listen "127.0.0.1:$busy" >"$work/install.txt" 2>&1 ||
  fail "install: $(cat "$work/install.txt")"
installed=1
query() { wine sc query pylix_exporter 2>/dev/null | tr -d '\r'; }
started=$(date +%s.%N)
wine sc start pylix_exporter >/dev/null 2>&1
tries=0
until [ "$(query | awk '$1 == "STATE" {print $4}')" = STOPPED ]; do
  tries=$((tries + 1))
  [ $tries -le 100 ] || fail "the service on a busy port is not stopped: $(query)"
  sleep 0.1
done
stopped_after=$(awk -v from="$started" -v to="$(date +%s.%N)" 'BEGIN {printf "%.1f", to - from}')
query | grep -Eq 'WIN32_EXIT_CODE *: *1066 ' || fail "the service's exit code is not ERROR_SERVICE_SPECIFIC_ERROR: $(query)"
query | grep -Eq 'SERVICE_EXIT_CODE *: *1 ' || fail "the service-specific exit code is not 1: $(query)"
echo "service: stopped after $stopped_after s, exit code 1066, service-specific 1"
