#!/bin/bash
# What the exporter says it is: --version, and the same in the
# pylix_exporter_build_info gauge of a scrape, with the version of the
# pylix.dll beside it.
#   version_test.sh PREFIX EXPORTER SIMULATOR
. "$(dirname "$0")/../support/shell/exporter_lib.sh"

sh "$wine_run" "$prefix" "$exporter" --version 2>&1 | tr -d '\r' >"$work/version.txt" || fail "--version failed"
version=$(sed -n 's/^pylix_exporter, version \([0-9]*\.[0-9]*\.[0-9]*\) (revision: \([0-9a-f]\{12\}\|unknown\))$/\1 \2/p' "$work/version.txt")
[ -n "$version" ] || fail "--version says: $(cat "$work/version.txt")"
set -- $version
grep -qx "  pylix.dll: $1" "$work/version.txt" || fail "--version names no pylix.dll of version $1: $(cat "$work/version.txt")"

simulator_registered_and_stopped
start_exporter --read-wait-ms 100
scrape "$work/metrics.txt"
[ "$(sample "$work/metrics.txt" "pylix_exporter_build_info{version=\"$1\",revision=\"$2\",pylix_version=\"$1\"}")" = 1 ] ||
  fail "no build info of version $1, revision $2: $(grep build_info "$work/metrics.txt")"
echo "version $1, revision $2, pylix.dll $1"
