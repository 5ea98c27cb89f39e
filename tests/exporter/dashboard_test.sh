#!/bin/bash
# The shipped Grafana dashboard and rules against a real Prometheus that
# scrapes the exporter (the simulated board) every second and evaluates the
# rules: every rule loads and evaluates, every variable finds the exporter,
# and every panel's query answers with series as Grafana asks it (range
# queries for graphs, instant ones for tables). The queries of series that
# exist only while the board cannot be read answer without error while it
# is read, and with series once the simulator is killed.
#   dashboard_test.sh PREFIX EXPORTER SIMULATOR DASHBOARD RULES
. "$(dirname "$0")/../support/exporter_lib.sh"
dashboard=$4
rules=$5
. "$(dirname "$0")/../support/prometheus_lib.sh"
command -v jq >/dev/null || fail "jq is not installed"

# Metrics present only while pylix_up is 0.
down_only='pylix_last_failure_info'

# --- The dashboard as Grafana imports it -----------------------------------------
jq -e '.panels | length > 0' "$dashboard" >/dev/null || fail "$dashboard holds no panels"
panels=$(jq -c '[.. | objects | select(has("gridPos"))] | .[]' "$dashboard")
[ -z "$(echo "$panels" | jq -s '[.[].id] | group_by(.) | map(select(length > 1)) | .[]')" ] ||
  fail "panel ids are not unique"
outside=$(echo "$panels" | jq -r 'select(.gridPos.x + .gridPos.w > 24 or .gridPos.w < 1 or .gridPos.h < 1) | .title')
[ -z "$outside" ] || fail "panels outside the 24 columns: $outside"
# Every query through the chosen data source, for the chosen job and machines.
unfiltered=$(echo "$panels" | jq -r '.title as $t | .targets[] |
  select(.datasource.uid != "${datasource}" or (.expr | test("job=\"\\$job\"") | not) or
         (.expr | test("instance=~\"\\$instance\"") | not)) | "\($t): \(.expr)"')
[ -z "$unfiltered" ] || fail "queries not bound to \$datasource, \$job and \$instance: $unfiltered"

simulator_registered_and_stopped
# Prometheus scrapes every second with a 1 s timeout: the exporter answers
# after at most 900 ms.
start_exporter --read-wait-ms 900
start_prometheus "$rules"
instance="127.0.0.1:$port"

eventually 60 'count_over_time(up{job="pylix"}[1m]) >= 5' ||
  prometheus_fail "Prometheus did not scrape the exporter: $(query up)"
eventually 20 'pylix_up == 1' || fail "the board is not read"
eventually 20 'count({__name__=~"instance:pylix_.+"})' || prometheus_fail "the recording rules give nothing"

# --- The rules as Prometheus loaded them -----------------------------------------
curl -s -m 10 "$prometheus_url/api/v1/rules" >"$work/rules.json"
loaded=$(jq '[.data.groups[].rules[]] | length' "$work/rules.json")
written=$(grep -c -E '^ *- (record|alert):' "$rules")
[ "$loaded" = "$written" ] || fail "Prometheus loaded $loaded of the $written rules"
unhealthy=$(jq -r '.data.groups[].rules[] | select(.health != "ok") | "\(.name): \(.health) \(.lastError)"' "$work/rules.json")
[ -z "$unhealthy" ] || fail "rules that do not evaluate: $unhealthy"
for record in $(jq -r '.data.groups[].rules[] | select(.type == "recording") | .name' "$work/rules.json"); do
  eventually 10 "$record" || fail "the recording rule $record gives no series"
done

# --- Variables and panels, with Grafana's substitutions ----------------------------
# One machine chosen: Grafana escapes a multi-value variable's value for =~.
instance_regex="${instance//./\\\\.}"
grafana_expr() {  # EXPR
  local expr=$1
  expr=${expr//'$job'/pylix}
  expr=${expr//'$instance'/"$instance_regex"}
  expr=${expr//'$__rate_interval'/15s}
  printf '%s' "$expr"
}

# label_values(SELECTOR, LABEL): the values of LABEL on the series SELECTOR finds.
variables=$(jq -r '.templating.list[] | select(.type == "query") | "\(.name)\t\(.query.query // .query)"' "$dashboard")
[ -n "$variables" ] || fail "the dashboard has no query variables"
while IFS=$'\t' read -r name definition; do
  [[ $definition =~ ^label_values\((.*),\ *([a-z_]+)\)$ ]] || fail "variable $name: not label_values(...): $definition"
  selector=$(grafana_expr "${BASH_REMATCH[1]}")
  label=${BASH_REMATCH[2]}
  case $name in
    job) expected=pylix ;;
    instance) expected=$instance ;;
    *) fail "a variable the test does not know: $name" ;;
  esac
  values=$(curl -s -m 10 -G "$prometheus_url/api/v1/label/$label/values" --data-urlencode "match[]=$selector" |
    jq -r '.data[]')
  echo "$values" | grep -qxF "$expected" || fail "variable $name ($definition) finds '$values', not $expected"
done <<<"$variables"

# Runs every panel's queries; WHICH is "read" (the board is read) or "down".
# A query that must give series is asked again for up to 10 s: a scrape that
# outlived its wait on a loaded machine has no board values, and Prometheus
# marks them stale until the next one.
check_panels() {  # WHICH
  local checked=0 title expr instant answer series tries
  while IFS=$'\t' read -r title instant expr; do
    tries=0
    while :; do
      answer=$(if [ "$instant" = true ]; then query_answer "$(grafana_expr "$expr")"
               else query_range_answer "$(grafana_expr "$expr")" 10; fi)
      [ "$(echo "$answer" | jq -r .status)" = success ] ||
        fail "panel '$title': $expr: $(echo "$answer" | jq -r '.error // .')"
      series=$(echo "$answer" | jq '.data.result | length')
      if [[ $expr =~ $down_only ]] && [ "$1" = read ]; then break; fi
      if ! [[ $expr =~ $down_only ]] && [ "$1" = down ]; then break; fi
      if [ "$series" -gt 0 ]; then checked=$((checked + 1)); break; fi
      tries=$((tries + 1))
      [ $tries -le 20 ] || fail "panel '$title' ($1): no series for $(grafana_expr "$expr")"
      sleep 0.5
    done
  done < <(echo "$panels" | jq -r '.title as $t | .targets[] | "\($t)\t\(.instant // false)\t\(.expr)"')
  echo "$checked queries gave series while the board is $1"
}
check_panels read

# The simulator killed: the board cannot be read, the failure's panel fills.
# NOTE: Wine's rpcss keeps the killed server's registration until rpcss
# restarts; it is restarted at the end for the tests after this one.
at_exit 'kill_in_prefix rpcss.exe pylix_simulator.exe'
kill_in_prefix pylix_simulator.exe
eventually 20 "pylix_up{instance=\"$instance\"} == 0" || fail "pylix_up is not 0 after the kill"
eventually 20 "$down_only" || fail "no $down_only after the kill"
check_panels down
