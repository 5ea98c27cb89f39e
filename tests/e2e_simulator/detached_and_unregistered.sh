#!/bin/sh
# The simulator as a shell user meets it under Wine:
#   detached_and_unregistered.sh PREFIX SIMULATOR PROGRAM
# 1. `PROGRAM 2>&1 | cat` ends when PROGRAM ends, also when pylix.dll started
#    the simulator during it: the simulator holds none of its starter's
#    standard handles. PROGRAM is the probe, reading the CPU.
# 2. /unregserver removes what /regserver wrote, EXEPATH included, and leaves an
#    EXEPATH that names another program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
prefix=$1
simulator=$2
program=$3
. "$here/../../scripts/wine_env.sh"
key='HKLM\SOFTWARE\Tavmor\PYLIX'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
simulator_says() { sh "$wine_run" "$prefix" "$simulator" "$1" 2>&1; }
exepath() { wine reg query "$key" /v EXEPATH /reg:32 </dev/null 2>/dev/null | tr -d '\r' | grep EXEPATH; }
progid_registered() { wine reg query 'HKCR\Orbel.TavmorAcpiData\CLSID' </dev/null >/dev/null 2>&1; }

# Wine's own server and processes (its desktop among them, which the first
# program that needs one starts) must not hold this script's output either.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

simulator_says /regserver >/dev/null || fail "/regserver"
simulator_says /stop >/dev/null
out=$(mktemp)
timeout 60 sh -c 'wine "$1" cpu 2>&1 | cat' sh "$program" >"$out" </dev/null
status=$?
if [ $status -eq 124 ]; then
  fail "'$program cpu 2>&1 | cat' did not end within 60 s"
elif ! grep -q "CPU: Simulated 8-Core Processor" "$out"; then
  fail "the pipeline ended (status $status) without the probe's output:"; cat "$out"
fi
rm -f "$out"
case $(simulator_says /stop) in
  *stopped*) ;;
  *) fail "pylix did not leave a running simulator behind" ;;
esac

simulator_says /regserver >/dev/null
exepath | grep -qi 'pylix_simulator.exe' || fail "/regserver wrote no EXEPATH"
progid_registered || fail "/regserver registered no ProgID"
simulator_says /unregserver >/dev/null || fail "/unregserver"
[ -z "$(exepath)" ] || fail "/unregserver left EXEPATH: $(exepath)"
progid_registered && fail "/unregserver left the ProgID"

wine reg add "$key" /v EXEPATH /d 'C:\other\provider.exe' /f /reg:32 </dev/null >/dev/null 2>&1
simulator_says /unregserver >/dev/null
exepath | grep -qF 'C:\other\provider.exe' || fail "/unregserver removed another program's EXEPATH"

simulator_says /regserver >/dev/null  # As the other tests expect to find it.
[ $failures -eq 0 ] && echo "detached and unregistered: ok"
exit $failures
