#!/bin/bash
# pylix_exporter as a Windows service: its own install, started and stopped
# by the service control manager (Wine's sc), scraped while it runs, and its
# own remove.
#   service_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

simulator_registered_and_stopped
listening() { awk -v port="$(printf ':%04X' "$1")" '$4 == "0A" && index($2, port) {found = 1} END {exit !found}' /proc/net/tcp; }
port=$((20000 + ($$ + 7919) % 20000))
while listening $port; do port=$((port + 1)); done

installed=
at_exit '[ -z "$installed" ] || { wine sc stop pylix_exporter >/dev/null 2>&1; sh "$wine_run" "$prefix" "$exporter" remove >/dev/null 2>&1; }'
sh "$wine_run" "$prefix" "$exporter" install --listen "127.0.0.1:$port" --read-wait-ms 10000 >"$work/install.txt" 2>&1 ||
  fail "install: $(cat "$work/install.txt")"
installed=1
# Installed again: refused, in words.
status=0
sh "$wine_run" "$prefix" "$exporter" install --listen "127.0.0.1:$port" >"$work/again.txt" 2>&1 || status=$?
[ $status = 1 ] && grep -q '^pylix_exporter: cannot install: the service pylix_exporter already exists (.*error 1073)' "$work/again.txt" ||
  fail "a second install ended with $status, saying: $(cat "$work/again.txt")"
grep -q "service \"--web.listen-address\" \"127.0.0.1:$port\"" "$work/install.txt" ||
  fail "the service does not serve with the options given: $(cat "$work/install.txt")"

# The service's log goes to the Event Log, under its own event source, whose
# messages are in the program.
event_source='HKLM\System\CurrentControlSet\Services\EventLog\Application\pylix_exporter'
message_file=$(wine reg query "$event_source" /v EventMessageFile 2>/dev/null | tr -d '\r' | awk '$1 == "EventMessageFile" {print $3}')
[ "$message_file" = "$(wine winepath -w "$exporter" 2>/dev/null | tr -d '\r')" ] ||
  fail "install registers no event source with the program as its messages: '$message_file'"

state() { wine sc query pylix_exporter 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" {print $4}'; }
until_state() {  # STATE
  tries=0
  while [ "$(state)" != "$1" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "the service is $(state), not $1"
    sleep 0.2
  done
}

[ "$(state)" = STOPPED ] || fail "a new service is $(state), not STOPPED"
wine sc start pylix_exporter >/dev/null 2>&1 || fail "sc start failed"
until_state RUNNING
tries=0
while :; do
  curl -s -m 30 -o "$work/metrics.txt" "http://127.0.0.1:$port/metrics" &&
    [ "$(sample "$work/metrics.txt" pylix_up)" = 1 ] && break
  tries=$((tries + 1))
  [ $tries -le 60 ] || fail "the service does not serve the board"
  sleep 0.5
done

wine sc stop pylix_exporter >/dev/null 2>&1 || fail "sc stop failed"
until_state STOPPED
if curl -s -m 5 -o /dev/null "http://127.0.0.1:$port/metrics"; then fail "a stopped service still serves"; fi

sh "$wine_run" "$prefix" "$exporter" remove >"$work/remove.txt" 2>&1 || fail "remove: $(cat "$work/remove.txt")"
installed=
if wine sc query pylix_exporter >/dev/null 2>&1; then fail "the service is still there after remove"; fi
status=0
sh "$wine_run" "$prefix" "$exporter" remove >"$work/again.txt" 2>&1 || status=$?
[ $status = 1 ] && grep -q '^pylix_exporter: cannot remove: the service pylix_exporter does not exist (.*error 1060)' "$work/again.txt" ||
  fail "a second remove ended with $status, saying: $(cat "$work/again.txt")"
if wine reg query "$event_source" >/dev/null 2>&1; then fail "the event source is still there after remove"; fi
echo "installed, started, scraped, stopped and removed"
