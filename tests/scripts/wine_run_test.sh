#!/bin/sh
# Which failed runs scripts/wine-run.sh starts again, against a stand-in for
# wine that plays a script of runs: each line "STATUS [lost]", where "lost"
# prints the launcher's message for a program Wine lost while starting it.
#   wine_run_test.sh WINE_RUN
set -eu
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/wine" <<'STUB'
#!/bin/sh
run=$(($(cat "$WINE_STUB/runs") + 1))
echo $run >"$WINE_STUB/runs"
line=$(sed -n "${run}p" "$WINE_STUB/script")
set -- $line
echo "run $run"
if [ "${2:-}" = lost ]; then
  echo "Application could not be started, or no application associated with the specified file."
  echo "ShellExecuteEx failed: Internal error." >&2
fi
exit "$1"
STUB
chmod +x "$work/bin/wine"

failed=0
# case SCRIPT EXPECTED_RUNS EXPECTED_STATUS: SCRIPT's runs separated by commas.
case_() {
  printf '%s\n' "$1" | tr , '\n' >"$work/script"
  echo 0 >"$work/runs"
  status=0
  WINE_STUB=$work PATH="$work/bin:$PATH" sh "$runner" "$work/prefix" program.exe \
    >"$work/out" 2>"$work/err" || status=$?
  runs=$(cat "$work/runs")
  if [ "$runs" != "$2" ] || [ "$status" != "$3" ]; then
    echo "FAIL [$1]: $runs runs, status $status; expected $2 runs, status $3"
    sed 's/^/  | /' "$work/out" "$work/err"
    failed=1
  elif ! grep -q "^run $runs\$" "$work/out"; then
    echo "FAIL [$1]: the last run's output is not what the runner printed"
    failed=1
  fi
}

case_ "0"                   1 0  # a clean run
case_ "3"                   1 3  # a program's own failure stands
case_ "139,0"               2 0  # Wine's teardown crash
case_ "1 lost,0"            2 0  # the program lost while starting
case_ "1 lost,139,0"        3 0  # both, one after the other
case_ "1 lost,1 lost,1 lost,0" 3 1  # three runs at most, the last one's status
case_ "0 lost"              1 0  # a run that succeeded stands, whatever it printed
[ $failed -eq 0 ] && echo "wine-run.sh: every case passed"
exit $failed
