#!/bin/bash
# The demo: builds pylix, registers the simulated service provider in a Wine
# prefix of the demo's own, and reads the simulated board through pylix.dll.
# The simulator is not running when the probe starts: pylix.dll starts it
# through EXEPATH and waits until its data are ready.
#   bash scripts/demo.sh [FAMILY [COMMAND...]]   (arguments go to pylix_probe)
#   bash scripts/demo.sh exporter                 pylix_exporter serving the board
#   bash scripts/demo.sh replay                   the board recorded, then the probe and
#                                                 the exporter reading the replay
PYLIX_PREFIX_NAME=demo-prefix
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
pylix_setup

bin=$PYLIX_BUILD/bin
run() { sh "$PYLIX_ROOT/scripts/wine-run.sh" "$WINEPREFIX" "$@"; }

# Nothing of the demo stays running, also after a failure or Ctrl-C.
finish() {
  run "$bin/pylix_simulator.exe" /stop >/dev/null 2>&1 || true
  pylix_wine_down
}
trap finish EXIT

run "$bin/pylix_simulator.exe" /regserver
run "$bin/pylix_simulator.exe" /stop

# The exporter in the background, scraped twice as Prometheus would, then
# stopped.
exporter_job=
demo_exporter() {
  local port=9810
  # A session of its own: what ends it stays out of the demo's process group.
  setsid wine "$bin/pylix_exporter.exe" --listen 127.0.0.1:$port </dev/null >/dev/null 2>&1 &
  exporter_job=$!
  trap 'kill $exporter_job 2>/dev/null; wait $exporter_job 2>/dev/null || true; finish' EXIT
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  echo "pylix_exporter: serving http://127.0.0.1:$port/metrics; pylix.dll starts the simulator"
  for scrape in 1 2; do
    echo
    echo "--- scrape $scrape: curl http://127.0.0.1:$port/metrics (health, items, sensors)"
    curl -s "http://127.0.0.1:$port/metrics" |
      grep -E '^pylix_(up|last_failure_info|read_duration_seconds|read_calls|item_value|sensor_temperature_celsius|fan_speed_rpm)[ {]'
    sleep 1
  done
}

if [ "${1:-}" = exporter ]; then
  demo_exporter
  exit 0
fi

# A board carried in a file: recorded as a customer records theirs, then
# served by the simulator in the board's place.
if [ "${1:-}" = replay ]; then
  recording=$PYLIX_BUILD/demo-recording.json
  echo "pylix_probe record: pylix.dll starts the simulator; every read once, then 3 samples 500 ms apart"
  run "$bin/pylix_probe.exe" record --out "$recording" --samples 3 --interval-ms 500
  run "$bin/pylix_simulator.exe" /stop >/dev/null
  echo
  run "$bin/pylix_simulator.exe" /regserver /replay "$recording"
  echo
  echo "pylix_probe: pylix.dll starts the simulator, which replays the recording (round 1: sample 1)"
  echo
  run "$bin/pylix_probe.exe"
  echo
  echo "pylix_exporter against the replay: each scrape a round, the next sample's readings (the last held)"
  demo_exporter
  exit 0
fi
echo "pylix_probe: pylix.dll starts the simulator and reads the board"
echo
run "$bin/pylix_probe.exe" "$@"
