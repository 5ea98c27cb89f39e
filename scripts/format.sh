#!/bin/bash
# Lays out the C and C++ sources with clang-format and the root's
# .clang-format (build folders and third-party code left out).
#   bash scripts/format.sh [FOLDER]           formats the sources in place
#   bash scripts/format.sh --check [FOLDER]   changes nothing; names every source
#                                             laid out otherwise and fails
#   bash scripts/format.sh --list [FOLDER]    the sources, each ended by a NUL
#                                             (the include rules' check reads them)
# FOLDER defaults to the source tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=format
case "${1:-}" in --check | --list) mode=${1#--}; shift ;; esac
folder=${1:-$root}

# The tree's C and C++ sources: not build folders, not third-party code.
list_sources() {
  find "$folder" -mindepth 1 \( -name .git -o -name 'build*' -o -name third_party -o -name third-party \
                    -o -name node_modules \) -prune -o \
       -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
       -print0 | sort -z
}
if [ "$mode" = list ]; then list_sources; exit 0; fi

command -v clang-format >/dev/null ||
  { echo "pylix: clang-format is missing (bash scripts/test.sh installs it)" >&2; exit 2; }
sources=()
while IFS= read -r -d '' source; do sources+=("$source"); done < <(list_sources)
[ ${#sources[@]} -gt 0 ] || { echo "pylix: no C or C++ sources under $folder" >&2; exit 2; }

style=--style=file:$root/.clang-format
if [ "$mode" = format ]; then
  printf '%s\0' "${sources[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format "$style" -i
  exit 0
fi
# Each source laid out otherwise is named with its first difference.
check_one() {  # STYLE SOURCE...
  local style=$1 source status=0
  shift
  for source; do
    clang-format "$style" --dry-run -Werror "$source" >/dev/null 2>&1 && continue
    status=1
    clang-format "$style" --dry-run -Werror "$source" 2>&1 | head -3
  done
  return $status
}
export -f check_one
if printf '%s\0' "${sources[@]}" | xargs -0 -n 16 -P "$(nproc)" bash -c 'check_one "$@"' _ "$style"; then
  echo "pylix: ${#sources[@]} sources laid out as .clang-format says"
else
  echo "pylix: sources above are not laid out as .clang-format says: run bash scripts/format.sh" >&2
  exit 1
fi
