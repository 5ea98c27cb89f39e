#!/bin/bash
# The source checks' own test: on a small tree of planted faults, the layout
# check and the include check fail and name each fault, and pass once the
# faults are gone.
#   bash tests/source/checks_test.sh
# (run by ctest as source_format_and_include_checks_name_planted_faults)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

# expect_failure NAME OUTPUT_PATTERN COMMAND...
expect_failure() {
  local name=$1 pattern=$2 output
  shift 2
  if output=$("$@" 2>&1); then fail "$name: passed"; echo "$output"; return; fi
  grep -qE -- "$pattern" <<<"$output" || { fail "$name: no line matches '$pattern'"; echo "$output"; }
}
expect_success() {  # NAME COMMAND...
  local name=$1 output
  shift
  output=$("$@" 2>&1) || { fail "$name: failed"; echo "$output"; }
}

mkdir -p "$tree/core" "$tree/include" "$tree/bench" "$tree/build/generated"
printf 'int Laid() { return 1; }\n' >"$tree/core/laid_out.cpp"
printf 'int  Misplaced( ) {return 1;}\n' >"$tree/core/misplaced.cpp"
printf 'int  Generated( ) {return 1;}\n' >"$tree/build/generated/left_out.cpp"
expect_failure "layout" 'misplaced\.cpp:1:' bash "$root/scripts/format.sh" --check "$tree"
if bash "$root/scripts/format.sh" --check "$tree" 2>&1 | grep -qE 'laid_out|left_out'; then
  fail "layout: a laid-out source or a build folder's source named"
fi
bash "$root/scripts/format.sh" "$tree"
expect_success "layout after format.sh" bash "$root/scripts/format.sh" --check "$tree"
grep -q '  Generated( )' "$tree/build/generated/left_out.cpp" || fail "format.sh changed a build folder"

printf '#pragma once\n' >"$tree/include/pylix.h"
printf '#include "pylix.h"\n#include "core/laid_out.h"\n#include "recording/variant_json.h"\n' \
  >"$tree/core/library.cpp"
printf '#include <windows.h>\n#include <nlohmann/json.hpp>\n' >"$tree/core/library_json.cpp"
printf '#include "tests/support/process/start_process.h"\n#include "tests/e2e/fixture.h"\n' \
  >"$tree/bench/bench.cpp"
mkdir -p "$tree/newfolder"
printf 'int x;\n' >"$tree/newfolder/unruled.cpp"
rules=(bash "$root/tests/source/include_rules.sh" "$tree")
expect_failure "includes: the library on recording/" 'core/library\.cpp:3: #include "recording/variant_json\.h"' "${rules[@]}"
expect_failure "includes: the library on nlohmann" 'core/library_json\.cpp:2: #include <nlohmann/json\.hpp>' "${rules[@]}"
expect_failure "includes: bench on a test" 'bench/bench\.cpp:2: #include "tests/e2e/fixture\.h"' "${rules[@]}"
expect_failure "includes: a folder without a rule" 'newfolder/unruled\.cpp: newfolder/ has no include rule' "${rules[@]}"
if "${rules[@]}" 2>&1 | grep -qE 'library\.cpp:[12]:|bench\.cpp:1:'; then
  fail "includes: an allowed include named"
fi
rm -r "$tree/newfolder" "$tree/core/library_json.cpp"
sed -i '/recording/d' "$tree/core/library.cpp"
sed -i '/tests\/e2e/d' "$tree/bench/bench.cpp"
expect_success "includes once mended" "${rules[@]}"

[ "$failures" -eq 0 ] || exit 1
echo "checks_test: the planted faults named, the mended tree passes"
