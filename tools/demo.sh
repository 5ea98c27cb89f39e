#!/bin/bash
# The demo: builds pylix, registers the simulated service provider in a Wine
# prefix of the demo's own, and reads the simulated board through pylix.dll.
# The simulator is not running when the probe starts: pylix.dll starts it
# through EXEPATH and waits until its data are ready.
#   bash tools/demo.sh [FAMILY [COMMAND...]]   (arguments go to pylix_probe)
PYLIX_PREFIX_NAME=demo-prefix
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
pylix_setup

bin=$PYLIX_BUILD/bin
run() { sh "$PYLIX_ROOT/tools/wine-run.sh" "$WINEPREFIX" "$@"; }

# Nothing of the demo stays running, also after a failure or Ctrl-C.
finish() {
  run "$bin/pylix_simulator.exe" /stop >/dev/null 2>&1 || true
  pylix_wine_down
}
trap finish EXIT

run "$bin/pylix_simulator.exe" /regserver
run "$bin/pylix_simulator.exe" /stop
echo "pylix_probe: pylix.dll starts the simulator and reads the board"
echo
run "$bin/pylix_probe.exe" "$@"
