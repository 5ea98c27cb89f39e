# Shared by the exporter's tests and benchmark (bash): runs pylix_exporter under Wine as a script
# or a monitoring system would, against the simulator that pylix.dll starts,
# and stops everything it started when the test ends, also on failure.
#   . exporter_lib.sh PREFIX EXPORTER SIMULATOR
# Sets: $work (a folder of the test's own), $port (the exporter's port).
set -u
wine_run="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/wine-run.sh"
prefix=$1
exporter=$2
simulator=$3
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine_env.sh"
work=$(mktemp -d) || exit 1
exporter_job=
port=
cleanups=

# Runs at exit, in the reverse order of registration.
at_exit() { cleanups="$1; $cleanups"; }
finish() {
  eval "$cleanups"
  stop_exporter
  sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null 2>&1
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAIL: $*"
  if [ -f "$work/exporter.err" ]; then echo "--- exporter stderr"; tr -d '\r' <"$work/exporter.err"; fi
  exit 1
}

simulator_registered_and_stopped() {
  sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null || fail "cannot register the simulator"
  sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || fail "cannot stop the simulator"
}

# The processes of this prefix that run IMAGE, killed as a crash would. (Wine
# 8's taskkill finds no process in a 64-bit prefix: they are found here by
# their name, at most 15 characters, and their WINEPREFIX.)
kill_in_prefix() {  # IMAGE...
  for image in "$@"; do
    for pid in $(pgrep -x "$(echo "$image" | cut -c1-15)"); do
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" &&
        kill -KILL "$pid" 2>/dev/null
    done
  done
}

# The exporter's own process: the job itself, or, for a 64-bit program in a
# 64-bit prefix, the process that Wine's start.exe runs in the job's session.
exporter_process() {
  name=$(basename "$exporter" | cut -c1-15)
  ps -e -o pid= -o sid= -o comm= | awk -v sid="$exporter_job" -v name="$name" '$2 == sid && $3 == name {print $1}'
}

# Starts the exporter on a port the system picks and waits until it serves.
start_exporter() {  # [OPTIONS...]
  setsid wine "$exporter" --web.listen-address 127.0.0.1:0 "$@" >"$work/exporter.out" 2>"$work/exporter.err" </dev/null &
  exporter_job=$!
  tries=0
  while :; do
    port=$(tr -d '\r' <"$work/exporter.err" | sed -n 's|^pylix_exporter: serving http://127.0.0.1:\([0-9]*\)/[-._~/A-Za-z0-9]*$|\1|p')
    [ -n "$port" ] && break
    kill -0 "$exporter_job" 2>/dev/null || fail "the exporter ended before serving"
    tries=$((tries + 1))
    [ $tries -le 300 ] || fail "the exporter does not serve"
    sleep 0.1
  done
}

exporter_alive() { [ -n "$(exporter_process)" ]; }

stop_exporter() {
  [ -n "$exporter_job" ] || return 0
  for left in $(exporter_process) $exporter_job; do kill "$left" 2>/dev/null; done
  wait "$exporter_job" 2>/dev/null
  exporter_job=
}

# GET /metrics into FILE; fails the test when the answer is not 200.
scrape() {  # FILE
  status=$(curl -s -m 30 -o "$1" -w '%{http_code}' "http://127.0.0.1:$port/metrics")
  [ "$status" = 200 ] || fail "GET /metrics answered '$status'"
}

# The value of the sample NAME{LABELS} (the whole series text) in FILE.
sample() {  # FILE SERIES
  awk -v series="$2 " 'index($0, series) == 1 {print substr($0, length(series) + 1); found = 1}
                       END {exit !found}' "$1"
}
