#!/bin/bash
# Concurrent scrapes, more connections than the exporter takes, idle ones,
# and malformed requests, bounded in count and time, on loopback: each bad
# request gets a clear answer, the exporter keeps serving, and its handles
# and memory do not grow from one round of load to the next.
#   load_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"
command -v wrk >/dev/null || fail "wrk is not installed"

simulator_registered_and_stopped
# Each round's 4 s must see answers even when one read is slow on a loaded
# machine (its scrapes all wait for it): a wait of 2 s answers them in time,
# with the values or with a timeout.
start_exporter --read-wait-ms 2000
scrape "$work/first.txt"

# The first line of the answer to a raw request.
answer() {  # REQUEST (printf format)
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  # shellcheck disable=SC2059
  printf "$1" >&3 2>/dev/null
  timeout 15 head -n 1 <&3 | tr -d '\r'
  exec 3<&-
}

long_header=$(head -c 9000 /dev/zero | tr '\0' 'a')
check_answers() {
  while IFS='|' read -r request expected; do
    got=$(answer "$request")
    [ "$got" = "$expected" ] || fail "'$request' answered '$got', not '$expected'"
  done <<TABLE
GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n|HTTP/1.1 200 OK
GET /metrics?x=1 HTTP/1.0\r\n\r\n|HTTP/1.0 200 OK
HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n|HTTP/1.1 200 OK
GET / HTTP/1.1\r\nHost: x\r\n\r\n|HTTP/1.1 200 OK
GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n|HTTP/1.1 404 Not Found
POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n|HTTP/1.1 405 Method Not Allowed
DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n|HTTP/1.1 405 Method Not Allowed
GARBAGE\r\n\r\n|HTTP/1.1 400 Bad Request
\x01\x02\xff\xfe\r\n\r\n|HTTP/1.1 400 Bad Request
GET /metrics HTTP/9.9\r\n\r\n|HTTP/1.1 400 Bad Request
GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello|HTTP/1.1 400 Bad Request
GET /metrics HTTP/1.1\r\nX: $long_header\r\n\r\n|HTTP/1.1 400 Bad Request
TABLE
  allow=$(curl -s -m 10 -o /dev/null -D - -X POST "http://127.0.0.1:$port/metrics" | tr -d '\r' | sed -n 's/^Allow: //p')
  [ "$allow" = "GET, HEAD" ] || fail "405 without 'Allow: GET, HEAD' ($allow)"
}

# One round: 4 s of 32 concurrent scrapers, and meanwhile 100 connections
# held open without a request (past the exporter's limit of 64) and 100
# malformed requests.
round() {
  wrk -t 2 -c 32 -d 4s --timeout 10s "http://127.0.0.1:$port/metrics" >"$work/wrk.txt" 2>&1 &
  load=$!
  idle=()
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port" && sleep 3) 2>/dev/null &
    idle+=($!)
  done
  for _ in $(seq 100); do answer 'BAD REQUEST\r\n\r\n' >/dev/null 2>&1; done
  wait $load
  wait "${idle[@]}" 2>/dev/null
  exporter_alive || fail "the exporter ended under load"
  requests=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
  [ "${requests:-0}" -gt 0 ] || fail "no scrape answered under load: $(cat "$work/wrk.txt")"
  if grep -q 'Non-2xx' "$work/wrk.txt"; then fail "scrapes failed under load: $(cat "$work/wrk.txt")"; fi
  check_answers
  scrape "$work/after.txt"
  handles=$(sample "$work/after.txt" process_open_fds)
  memory=$(sample "$work/after.txt" process_virtual_memory_bytes)
  echo "round $1: $requests scrapes; $handles handles, $memory bytes private"
}

round 1
handles_first=$handles
memory_first=$memory
round 2
round 3
[ "$handles" -le $((handles_first + 5)) ] || fail "handles grew from $handles_first to $handles"
[ "$memory" -le $((memory_first + 4 * 1024 * 1024)) ] ||
  fail "private memory grew from $memory_first to $memory bytes"
