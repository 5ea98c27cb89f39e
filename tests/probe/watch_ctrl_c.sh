#!/bin/sh
# A running watch ends on Ctrl-C with status 0 and says so:
#   watch_ctrl_c.sh PREFIX PROBE SIMULATOR
# The simulator is registered and stopped first, so that pylix.dll starts it,
# and stopped again at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
prefix=$1
probe=$2
simulator=$3
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
job=
finish() {
  # Nothing stays running, also when the watch did not end.
  if [ -n "$job" ]; then
    for left in $(program) $job; do kill $left 2>/dev/null; done
  fi
  sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null 2>&1
  rm -f "$out" "$err"
}
trap finish EXIT
# The program's own process: the job itself, or, for a 64-bit program in a
# 64-bit prefix, the process that Wine's start.exe runs for it in the job's
# session. A process's name (comm) holds at most 15 characters.
name=$(basename "$probe" | cut -c1-15)
program() {
  ps -e -o pid= -o sid= -o comm= |
    awk -v sid="$job" -v name="$name" '$2 == sid && $3 == name {print $1}'
}
fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$out"
  echo "--- stderr"; cat "$err"
  exit 1
}

sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null || exit 1
sh "$wine_run" "$prefix" "$simulator" /stop >/dev/null || exit 1

# Run as wine-run.sh does, but in the background and in a session of its own,
# so that the program can be found and signalled.
. "$here/../../scripts/wine_env.sh"
setsid wine "$probe" watch --interval-ms 100 fans >"$out" 2>"$err" </dev/null &
job=$!

# Ctrl-C once the watch is under way: after its second snapshot.
tries=0
while [ "$(grep -c 'pylix_probe watch: fans, snapshot' "$out")" -lt 2 ]; do
  kill -0 $job 2>/dev/null || break
  tries=$((tries + 1))
  [ $tries -le 600 ] || break
  sleep 0.1
done
pid=$(program)
[ -n "$pid" ] || fail "no process $name in the job's session"
kill -INT $pid
wait $job
status=$?

[ $status -eq 0 ] || fail "exit status $status, not 0"
snapshots=$(grep -c 'pylix_probe watch: fans, snapshot' "$out")
[ "$snapshots" -ge 2 ] || fail "$snapshots snapshots before Ctrl-C"
# The program's stderr is a text-mode stream: its lines end in "\r\n".
tr -d '\r' <"$err" | grep -q "^pylix_probe: watch ended by Ctrl-C after $snapshots snapshots\$" ||
  fail "no line saying that Ctrl-C ended the watch after $snapshots snapshots"
echo "Ctrl-C ended the watch after $snapshots snapshots"
