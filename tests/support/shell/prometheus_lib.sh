# A Prometheus of the test's own (bash), scraping the exporter that
# exporter_lib.sh started, every $prometheus_interval seconds (1 unless the
# test sets it), as the job "pylix". Sourced after exporter_lib.sh and
# start_exporter.
#   start_prometheus [RULE_FILE...]
# Sets: $prometheus_url. query, query_range, eventually and prometheus_fail
# read and wait on it.
command -v prometheus >/dev/null || fail "prometheus is not installed"
prometheus_job=
prometheus_url=
prometheus_interval=${prometheus_interval:-1}
at_exit '[ -z "$prometheus_job" ] || { kill $prometheus_job 2>/dev/null; wait $prometheus_job 2>/dev/null; }'

prometheus_fail() {
  echo "--- prometheus log"; tail -20 "$work/prometheus.log"
  fail "$@"
}

# Loopback, a port nothing listens on (the next one when another program took
# it first), its own configuration and data in $work.
start_prometheus() {  # [RULE_FILE...]
  local prometheus_port attempt tries rule
  listening_port() { awk -v port="$(printf ':%04X' "$1")" '$4 == "0A" && index($2, port) {found = 1} END {exit !found}' /proc/net/tcp; }
  {
    printf 'global:\n  scrape_interval: %ss\n  scrape_timeout: %ss\n  evaluation_interval: %ss\n' \
      "$prometheus_interval" "$prometheus_interval" "$prometheus_interval"
    if [ $# -gt 0 ]; then
      printf 'rule_files:\n'
      for rule in "$@"; do printf "  - '%s'\n" "$rule"; done
    fi
    printf "scrape_configs:\n  - job_name: pylix\n    static_configs:\n      - targets: ['127.0.0.1:%s']\n" "$port"
  } >"$work/prometheus.yml"
  prometheus_port=$((20000 + ($$ + 104729) % 20000))
  for attempt in 1 2 3 4 5; do
    while listening_port $prometheus_port; do prometheus_port=$((prometheus_port + 1)); done
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
      --web.listen-address="127.0.0.1:$prometheus_port" --log.level=warn >"$work/prometheus.log" 2>&1 &
    prometheus_job=$!
    prometheus_url="http://127.0.0.1:$prometheus_port"
    tries=0
    until curl -s -m 2 -o /dev/null "$prometheus_url/-/ready"; do
      kill -0 $prometheus_job 2>/dev/null || break
      tries=$((tries + 1))
      [ $tries -le 300 ] || prometheus_fail "Prometheus did not become ready"
      sleep 0.2
    done
    kill -0 $prometheus_job 2>/dev/null && return 0
    wait $prometheus_job 2>/dev/null
    prometheus_job=
    prometheus_port=$((prometheus_port + 1))
  done
  prometheus_fail "Prometheus did not start"
}

# The HTTP API's whole answer to an instant query.
query_answer() {  # PROMQL
  curl -s -m 10 -G "$prometheus_url/api/v1/query" --data-urlencode "query=$1"
}
# The whole answer to a range query over the last SECONDS, one step a second.
query_range_answer() {  # PROMQL SECONDS
  local now
  now=$(date +%s)
  curl -s -m 10 -G "$prometheus_url/api/v1/query_range" --data-urlencode "query=$1" \
    --data-urlencode "start=$((now - $2))" --data-urlencode "end=$now" --data-urlencode "step=1"
}
# An instant query's result: one line per series, "LABELS VALUE".
query() {  # PROMQL
  query_answer "$1" |
    jq -r '.data.result[] | "\(.metric | del(.__name__) | to_entries | map("\(.key)=\(.value)") | join(",")) \(.value[1])"'
}
# Waits up to SECONDS for PROMQL to give at least one series.
eventually() {  # SECONDS PROMQL
  local deadline
  deadline=$(($(date +%s) + $1))
  while [ "$(date +%s)" -le $deadline ]; do
    [ -n "$(query "$2" 2>/dev/null)" ] && return 0
    sleep 0.5
  done
  return 1
}
