#!/bin/bash
# The textfile form, as windows_exporter's textfile collector reads it: a
# file written once passes `promtool check metrics`, holds the board's
# values and no process_* series, and leaves nothing else in its folder; a
# file rewritten every 100 ms is never seen in part by a reader that reads
# it over and over; a folder that does not exist is status 1 with why.
#   textfile_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"
command -v promtool >/dev/null || fail "promtool is not installed"

simulator_registered_and_stopped
folder="$work/textfile"
mkdir -p "$folder"
file="$folder/pylix.prom"
windows_file=$(winepath -w "$file")

# Once: the read waited for. The first, which starts the simulator, may wait
# out pylix's 30 s for a provider that is slow to start (not_ready, seen in
# the 64-bit prefix and on loaded machines): then the next run, as the Task
# Scheduler's next would, once the simulator that never became ready is
# ended, with rpcss, which would keep its registration (pylix fails at once
# while a provider it started lives unready).
for run in 1 2 3; do
  [ $run = 1 ] || kill_in_prefix rpcss.exe pylix_simulator.exe
  sh "$wine_run" "$prefix" "$exporter" --textfile "$windows_file" --read-wait-ms 60000 >"$work/once.out" 2>&1 ||
    fail "--textfile: $(cat "$work/once.out")"
  promtool check metrics <"$file" >"$work/promtool.txt" 2>&1 || fail "promtool check metrics: $(cat "$work/promtool.txt")"
  [ "$(sample "$file" pylix_up)" = 1 ] && break
  echo "NOTE: run $run: $(grep '^pylix_last_failure_info' "$file")"
done
[ "$(sample "$file" pylix_up)" = 1 ] || fail "the file has not the board's read: $(head -20 "$file")"
sample "$file" 'pylix_item_value{item="0",name="CPU Package"}' >/dev/null || fail "no item values in the file"
if grep -q '^process_' "$file"; then fail "the file has process_* series"; fi
[ "$(ls -A "$folder")" = pylix.prom ] || fail "the folder holds more than the file: $(ls -A "$folder")"

# Every 100 ms, read back while it is rewritten: each read is a whole file,
# from its first family to the last line of its last one.
setsid wine "$exporter" --textfile "$windows_file" --textfile.interval 100ms --read-wait-ms 10000 \
  >"$work/exporter.out" 2>"$work/exporter.err" </dev/null &
exporter_job=$!
reads=0
rewrites=0
last=
deadline=$(($(date +%s) + 15))
while [ "$(date +%s)" -lt $deadline ] && [ $rewrites -lt 20 ]; do
  content=
  IFS= read -r -d '' content <"$file"
  reads=$((reads + 1))
  case $content in
    "# HELP pylix_up "*$'\n'"pylix_exporter_build_info{"*"} 1"$'\n') ;;
    *) fail "read $reads found part of a file (${#content} bytes): $(printf '%s' "$content" | tail -c 200)" ;;
  esac
  [ "$content" = "$last" ] || rewrites=$((rewrites + 1))
  last=$content
done
[ $rewrites -ge 5 ] || fail "the file was rewritten $rewrites times in 15 s"
stop_exporter
echo "textfile: $reads reads saw $rewrites versions of the file, each whole"

# A folder that does not exist.
status=0
sh "$wine_run" "$prefix" "$exporter" --textfile "$(winepath -w "$work/none")\\pylix.prom" --read-wait-ms 100 \
  >"$work/none.out" 2>&1 || status=$?
[ $status = 1 ] && grep -q '^pylix_exporter: cannot write .*pylix.prom: CreateFile failed, error 3' "$work/none.out" ||
  fail "a missing folder ended with $status: $(cat "$work/none.out")"
