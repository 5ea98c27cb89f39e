#!/bin/bash
# Checks the include rules of docs/developing.md: which folders of the tree
# each folder's sources may include, and where third-party headers may be
# used. Names every include that breaks them, with its file and line.
#   bash tests/source/include_rules.sh [FOLDER]   (default: the source tree)
set -euo pipefail -f  # -f: the rules hold "*", never a file name pattern
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
folder=${1:-$root}

# A folder, then the folders of the tree its quoted includes may name besides
# its own ("*": any). `include` covers the public headers, named without a
# folder.
allowed_folders=(
  "core        core provider win include"
  "monitor     core provider win include"
  "features    core provider win include"
  "provider    provider win include"
  "win         win"
  "include     include"
  "automation  automation win"
  "recording   recording provider win include"
  "simulator   simulator automation recording provider win include"
  "tools       tools recording provider win include"
  "bench       bench core provider automation recording tools win include tests/support"
  "examples    include"
  "tests       *"
)
# A third-party header's first path part, then the folders that may use it:
# the shipped library uses none of them.
allowed_libraries=(
  "nlohmann    recording tools tests"
  "boost       tools tests"
  "gtest       tests"
  "gmock       tests"
)

rule_of() {  # NAME TABLE... -> the folders after NAME, or nothing
  local name=$1 row
  shift
  for row; do
    read -r first rest <<<"$row"
    [ "$first" = "$name" ] && { echo "$rest"; return; }
  done
  return 1
}

# May a source of FOLDER name TARGET (a folder path such as tools/probe)?
allows() {  # ALLOWED TARGET
  local allowed
  for allowed in $1; do
    [ "$allowed" = "*" ] && return 0
    case "$2/" in "$allowed"/*) return 0 ;; esac
  done
  return 1
}

faults=0
fault() { echo "$1"; faults=$((faults + 1)); }

while IFS= read -r -d '' source; do
  relative=${source#"$folder"/}
  top=${relative%%/*}
  if ! own=$(rule_of "$top" "${allowed_folders[@]}"); then
    fault "$relative: $top/ has no include rule in tests/source/include_rules.sh"
    continue
  fi
  while IFS=: read -r line text; do
    [[ $text =~ include[[:space:]]*([<\"])([^\">]+) ]] || continue
    target=${BASH_REMATCH[2]}
    if [ "${BASH_REMATCH[1]}" = '"' ]; then
      if [[ $target != */* ]]; then
        # A header beside the source, or a public header.
        [ -f "$(dirname "$source")/$target" ] && continue
        [ -f "$folder/include/$target" ] && target=include/$target
      fi
      allows "$top $own" "$(dirname "$target")" ||
        fault "$relative:$line: #include \"$target\": $top/ may include only: $own"
    else
      library=${target%%/*}
      [ "$library" = "$target" ] && continue  # a system header
      if users=$(rule_of "$library" "${allowed_libraries[@]}"); then
        allows "$users" "$top" ||
          fault "$relative:$line: #include <$target>: only $users use $library"
      fi
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$source" || true)
done < <(bash "$root/scripts/format.sh" --list "$folder")

if [ "$faults" -gt 0 ]; then
  echo "pylix: $faults includes break the rules of docs/developing.md" >&2
  exit 1
fi
echo "pylix: every include follows the rules of docs/developing.md"
