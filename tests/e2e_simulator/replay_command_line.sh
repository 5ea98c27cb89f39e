#!/bin/sh
# pylix_simulator /replay as a shell user meets it under Wine:
#   replay_command_line.sh PREFIX SIMULATOR PROBE
# 1. A recording cut short, not JSON, of a newer format, with a damaged call,
#    holding a write, or missing is refused by /regserver /replay and by a
#    simulator told to serve it: exit status 1, one line on standard error
#    naming the file and what is wrong, nothing on standard output, the
#    registry as it was and no simulator left running.
# 2. /regserver /replay stores the recording's full path (and --timing); the
#    simulator that pylix starts through EXEPATH serves it; /stop stops it; a
#    registered recording damaged since is refused when the simulator starts.
# 3. /regserver alone and /unregserver forget the replay.
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
prefix=$1
simulator=$2
probe=$3
. "$here/../../scripts/wine_env.sh"
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Runs the simulator: its status in $status, its output in out and err.
simulator() { sh "$wine_run" "$prefix" "$simulator" "$@" >out 2>err </dev/null; status=$?; }
replay_key='HKLM\SOFTWARE\pylix\pylix_simulator'
registry() {  # What /regserver writes, as reg shows it.
  for key in 'HKLM\SOFTWARE\Tavmor\PYLIX' "$replay_key"; do
    wine reg query "$key" /reg:32 </dev/null 2>/dev/null | tr -d '\r'
  done
  wine reg query 'HKCR\Orbel.TavmorAcpiData\CLSID' </dev/null 2>/dev/null | tr -d '\r'
}
replay_value() {  # NAME: its data, or nothing.
  wine reg query "$replay_key" /v "$1" /reg:32 </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
windows_path() { winepath -w "$work/$1" 2>/dev/null; }

wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
simulator /regserver || fail "/regserver"
simulator /stop
sh "$wine_run" "$prefix" "$probe" record --out good.json --samples 1 </dev/null >/dev/null 2>&1 ||
  { echo "FAIL: cannot record the simulator"; exit 1; }
simulator /stop

# --- 1. Refused recordings -------------------------------------------------------
head -c 2000 good.json >cut.json
printf 'this is no recording\n' >garbage.json
jq '.formatVersion = 2' good.json >newer.json
jq 'del(.calls[0].hresult)' good.json >damaged.json
jq '.samples[0].calls[0].method = "iBREEZE_SetData"' good.json >write.json
refused() {  # FILE EXPECTED-REASON
  file=$1 reason=$2
  line="pylix_simulator: cannot replay $(windows_path "$file"): $reason"
  before=$(registry)
  for command in "/regserver /replay $file" "/replay $file"; do
    # shellcheck disable=SC2086
    simulator $command
    [ $status -eq 1 ] || fail "$command: status $status, not 1"
    [ -s out ] && fail "$command wrote to standard output: $(cat out)"
    [ "$(wc -l <err)" -eq 1 ] || fail "$command: not one line on standard error: $(cat err)"
    case $(cat err) in
      "$line"*) ;;
      *) fail "$command said: $(cat err)
    expected: $line" ;;
    esac
    [ "$(registry)" = "$before" ] || fail "$command changed the registry"
  done
  simulator /stop
  grep -q "not running" out || fail "a simulator runs after /replay $file"
}
refused cut.json "not JSON: cut short (it ends at byte 2000)"
refused garbage.json "not JSON: damaged at byte 2 of 21"
refused newer.json "format version 2 is newer than this pylix reads (1)"
refused damaged.json 'calls[0] (iCPU_GetCpuStaticInfo): "hresult" is missing'
refused write.json "samples[0].calls[0] (iBREEZE_SetData): iBREEZE_SetData changes the board"
refused missing.json "the file cannot be read"

# --- 2. A replay registered, served, stopped ----------------------------------------
simulator /regserver /replay good.json --timing
[ $status -eq 0 ] || fail "/regserver /replay good.json --timing: $(cat err)"
grep -qF "replaying $(windows_path good.json) with its timing" out || fail "/regserver said: $(cat out)"
[ "$(replay_value Replay)" = "$(windows_path good.json)" ] || fail "Replay holds '$(replay_value Replay)'"
[ "$(replay_value ReplayTiming)" = 0x1 ] || fail "ReplayTiming holds '$(replay_value ReplayTiming)'"
simulator /regserver /replay good.json
[ -z "$(replay_value ReplayTiming)" ] || fail "/regserver /replay without --timing kept ReplayTiming"
out=$(sh "$wine_run" "$prefix" "$probe" cpu </dev/null 2>&1)
case $out in
  *"CPU: Simulated 8-Core Processor"*) ;;
  *) fail "the probe against the replay: $out" ;;
esac
simulator /stop
grep -q stopped out || fail "/stop did not stop the replay: $(cat out)"

cp good.json later.json
simulator /regserver /replay later.json
head -c 100 good.json >later.json
simulator
[ $status -eq 1 ] || fail "serving a registered recording damaged since: status $status"
case $(cat err) in
  "pylix_simulator: cannot replay $(windows_path later.json): not JSON: cut short"*) ;;
  *) fail "serving a registered recording damaged since said: $(cat err)" ;;
esac

# --- 3. Forgotten -----------------------------------------------------------------
simulator /regserver
[ -z "$(replay_value Replay)" ] || fail "/regserver alone kept the replay"
simulator /regserver /replay good.json
simulator /unregserver
[ -z "$(replay_value Replay)" ] || fail "/unregserver kept the replay"
wine reg query "$replay_key" /reg:32 </dev/null >/dev/null 2>&1 && fail "/unregserver left the replay's key"
# pylix's key, made for the replay's, goes with it when nothing else is in it.
wine reg query 'HKLM\SOFTWARE\pylix' /reg:32 </dev/null >/dev/null 2>&1 && fail "/unregserver left HKLM\SOFTWARE\pylix"

simulator /regserver  # As the other tests expect to find it.
[ $failures -eq 0 ] && echo "replay command line: ok"
exit $failures
