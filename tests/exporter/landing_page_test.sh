#!/bin/bash
# The landing page in a browser (Debian's headless Chromium), served by the
# exporter against the simulator: it loads with no console message (errors,
# failed loads), shows the board up with every temperature sensor that
# /metrics names in its table, draws both charts, refreshes in place with the
# simulator's moving values, and shows the board down with pylix's message
# once the simulator is no longer registered.
#   landing_page_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"
browser=$(command -v chromium) || fail "chromium is not installed (scripts/setup.sh installs it)"

simulator_registered_and_stopped
start_exporter --read-wait-ms 10000
scrape "$work/metrics.txt"

# The page's DOM after BUDGET ms of the page's own time (fetches pause that
# clock, so each refresh waits for its answer), with the console on stderr.
# A browser that does not start (a crash of a sandbox-less start) is tried
# once more.
page() {  # BUDGET OUTPUT
  for attempt in 1 2; do
    rm -rf "$work/profile"
    timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
      --user-data-dir="$work/profile" --enable-logging=stderr --v=0 --virtual-time-budget="$1" \
      --dump-dom "http://127.0.0.1:$port/" >"$2" 2>"$2.log" </dev/null
    status=$?
    [ $status = 0 ] && grep -q '</html>' "$2" && return 0
    echo "chromium attempt $attempt ended with $status: $(grep -v dbus "$2.log" | tail -3)"
  done
  fail "chromium did not show the page"
}

page 16000 "$work/up.html"
console=$(grep ':CONSOLE' "$work/up.html.log")
[ -z "$console" ] || fail "the page wrote to the console: $console"
grep -q 'id="state" class="up"' "$work/up.html" || fail "the board is not shown up: $(grep -o '<div id="state"[^<]*' "$work/up.html")"
grep -q 'id="version">version [0-9]' "$work/up.html" || fail "no version shown"
sensors=$(sed -n 's/^pylix_sensor_temperature_celsius{.*sensor="\([^"]*\)".*/\1/p' "$work/metrics.txt")
[ -n "$sensors" ] || fail "/metrics names no temperature sensor"
while read -r sensor; do
  grep -qF "<td>$sensor</td><td>temperature</td>" "$work/up.html" || fail "the table lacks the sensor $sensor"
done <<<"$sensors"
grep -qE '<td>temperature</td><td class="value">-?[0-9]+\.[0-9]</td><td>°C</td>' "$work/up.html" ||
  fail "no temperature with its unit in the table"
grep -qE '<td>fan speed</td><td class="value">[0-9]+</td><td>rpm</td>' "$work/up.html" || fail "no fan speed in rpm"
refreshes=$(sed -n 's/.*id="refreshes">\([0-9]*\)<.*/\1/p' "$work/up.html")
changes=$(sed -n 's/.*id="changes">\([0-9]*\)<.*/\1/p' "$work/up.html")
[ "${refreshes:-0}" -ge 3 ] || fail "the page refreshed ${refreshes:-0} times, not 3 or more"
[ "${changes:-0}" -ge 1 ] || fail "the simulator's values did not change on the page over $refreshes refreshes"
for chart in temperatures fans; do
  drawn=$(sed -n "s/.*<svg id=\"$chart\"\(.*\)<\/svg>.*/\1/p" "$work/up.html" | grep -o '<polyline' | wc -l)
  [ "$drawn" -ge 1 ] || fail "the $chart chart has no line"
done
# Every line of the charts has a point per refresh.
points=$(grep -o 'points="[^"]*"' "$work/up.html" | head -1 | tr -cd ' ' | wc -c)
[ "$points" -ge 2 ] || fail "a chart's line has $((points + 1)) points over $refreshes refreshes"
echo "up: $refreshes refreshes, $changes with new values, $(echo "$sensors" | wc -l) temperature sensors"

# Down: pylix finds no service provider registered, and says so.
sh "$wine_run" "$prefix" "$simulator" /unregserver >/dev/null || fail "cannot unregister the simulator"
at_exit 'sh "$wine_run" "$prefix" "$simulator" /regserver >/dev/null 2>&1'
page 2000 "$work/down.html"
console=$(grep ':CONSOLE' "$work/down.html.log")
[ -z "$console" ] || fail "the page wrote to the console: $console"
grep -q 'id="state" class="down"' "$work/down.html" || fail "the board is not shown down: $(grep -o '<div id="state".\{0,200\}' "$work/down.html")"
message=$(sed -n 's/.*<div id="failure-message">\([^<]*\)<.*/\1/p' "$work/down.html")
[ -n "$message" ] || fail "no message shown: $(grep -o '<div id="state".\{0,300\}' "$work/down.html")"
echo "down: $(grep -o '<strong>Down: [^<]*' "$work/down.html" | sed 's/<strong>//'): $message"
