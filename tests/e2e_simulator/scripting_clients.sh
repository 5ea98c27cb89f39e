#!/bin/sh
# Wine's own scripting host (cscript) drives the simulator directly, as any
# automation client would: JScript by value, then VBScript by value and by
# reference, malformed calls included (they must fail, and only them).
#   scripting_clients.sh PREFIX SIMULATOR
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
prefix=$1
simulator=$2
. "$here/../../scripts/wine_env.sh"
failures=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null || exit 1
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null

run_script() {  # SCRIPT EXPECTED...
  script=$1
  shift
  out="$work/$(basename "$script").txt"
  sh "$wine_run" "$prefix" cscript //nologo "$(winepath -w "$here/scripts/$script" 2>/dev/null)" \
    "$(winepath -w "$out" 2>/dev/null)" >/dev/null 2>&1
  printf '%s\n' "$@" >"$work/expected"
  rm -f "$work/got"; tr -d '\r' <"$out" >"$work/got" 2>/dev/null
  if ! cmp -s "$work/expected" "$work/got"; then
    echo "FAIL: $script wrote:"; cat "$work/got"; echo "instead of:"; cat "$work/expected"
    failures=$((failures + 1))
  fi
}

run_script by_value.js \
  "support 3 true" "init true" "set 2 true" "set 9 false" "polling 1" \
  "no argument failed 8002000e" "a value for a variable failed 80020005" \
  "text for a number failed 80020005" "unknown method failed 800a01b6" "done"
run_script by_reference.vbs \
  "support 3 True" "support 99 False" "init True" "get True level 2" "set 1 True" \
  "get True level 1" "item 14 1 plausible True" "blank variable True level 1" \
  "sensors 1 count 14" "fans 1 count 4" \
  "no argument failed" "a literal for a variable failed" "text in a variable failed three" \
  "one argument too many failed" "unknown method failed" "done"

sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null
[ $failures -eq 0 ] && echo "scripting clients: ok"
exit $failures
