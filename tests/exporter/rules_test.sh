#!/bin/sh
# The shipped rules as Prometheus's own tool reads them, and their unit tests:
#   rules_test.sh RULES TESTS
# TESTS names the rules by their file name; both are copied to one folder.
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
command -v promtool >/dev/null || { echo "FAIL: promtool is not installed"; exit 1; }
cp "$1" "$2" "$work/" || exit 1
cd "$work" || exit 1
promtool check rules "$(basename "$1")" || { echo "FAIL: promtool check rules"; exit 1; }
promtool test rules "$(basename "$2")" || { echo "FAIL: promtool test rules"; exit 1; }
