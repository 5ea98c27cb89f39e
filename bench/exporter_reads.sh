#!/bin/bash
# The exporter's read of the simulated board, one thread against several, in
# one run (exporter_reads.cpp), with the simulator registered and stopped
# first so that pylix starts it:
#   exporter_reads.sh PREFIX EXPORTER SIMULATOR BENCH [ROUNDS]
. "$(dirname "$0")/../tests/support/shell/exporter_lib.sh"
simulator_registered_and_stopped
sh "$wine_run" "$prefix" "$4" "--rounds=${5:-30}" | tr -d '\r'
exit "${PIPESTATUS[0]}"
