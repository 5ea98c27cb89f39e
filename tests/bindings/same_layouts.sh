#!/bin/sh
# Passes when two programs print the same layout lines (records, members,
# constants), in any order:
#   same_layouts.sh HEADER_COMMAND... -- BINDING_COMMAND...
# The first prints what the C header declares, the second what a binding
# declares; a difference is printed as a diff of the header's lines against
# the binding's.
header=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  header="$header '$1'"
  shift
done
[ $# -gt 0 ] || { echo "same_layouts.sh: no -- between the commands" >&2; exit 2; }
shift
expected=$(mktemp) && actual=$(mktemp) && printed=$(mktemp) || exit 1
trap 'rm -f "$expected" "$actual" "$printed"' EXIT
eval "$header" >"$printed" || { cat "$printed"; echo "same_layouts.sh: the header's program failed"; exit 1; }
tr -d '\r' <"$printed" | sort >"$expected"
"$@" >"$printed" || { cat "$printed"; echo "same_layouts.sh: the binding's program failed"; exit 1; }
tr -d '\r' <"$printed" | sort >"$actual"
records=$(grep -c '^record ' "$expected")
[ "$records" -gt 0 ] || { echo "same_layouts.sh: the header's program printed no record"; exit 1; }
if diff -u "$expected" "$actual"; then
  echo "same layouts: $records records, $(grep -c '^field ' "$expected") members, $(grep -c '^constant ' "$expected") constants"
else
  echo "same_layouts.sh: the binding's layouts differ from the header's (- header, + binding)"
  exit 1
fi
