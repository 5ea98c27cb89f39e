#!/bin/sh
# The SDK's sample recording, made by the build: the build's simulator
# registered in a Wine prefix of the build's own (not the tests' one), and the
# build's pylix_probe recording it as a customer records a board.
#   record_simulated_board.sh PREFIX SIMULATOR PROBE OUT
set -u
prefix=$1 simulator=$2 probe=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine-run.sh"
. "$here/../scripts/wine_env.sh"
run() { sh "$wine_run" "$prefix" "$@" </dev/null; }
# Nothing of this prefix stays running after the build step.
trap 'run "$simulator" /stop >/dev/null 2>&1; wineserver -k </dev/null >/dev/null 2>&1' EXIT
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  # Out-of-process COM used before the new prefix is complete hangs.
  wineserver -w </dev/null >/dev/null 2>&1
fi
mkdir -p "$(dirname "$out")"
run "$simulator" /regserver >/dev/null || exit 1
run "$simulator" /stop >/dev/null || exit 1
run "$probe" record --out "$out.new" --samples 2 --interval-ms 1000 >/dev/null || exit 1
mv -f "$out.new" "$out"
