#!/bin/sh
# Checks pylix.dll as a caller's loader sees it: exactly the exports of the
# export table, each at its ordinal under its undecorated name, and imports of
# Windows' own DLLs only.
#   check_dll_exports.sh OBJDUMP DLL EXPORT_TABLE
set -eu
objdump=$1
dll=$2
table=$3

dump=$("$objdump" -p "$dll")
failed=0

# The name table lists "[index] name", the index being the ordinal less the base.
base=$(printf '%s\n' "$dump" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9][0-9]*\).*/\1/p')
if [ -z "$base" ]; then
  echo "no export table in $dll"
  exit 1
fi
exported=$(printf '%s\n' "$dump" | awk -v base="$base" '
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^[[:space:]]*$/ { names = 0 }
  names && match($0, /\[ *[0-9]+\] /) {
    print substr($0, RSTART + 1, RLENGTH - 3) + base, substr($0, RSTART + RLENGTH)
  }' | sort -n)
address_entries=$(printf '%s\n' "$dump" | grep -c 'Export RVA' || true)
expected=$(sed -n 's/^PYLIX_EXPORT(\([0-9][0-9]*\), *\([A-Za-z_0-9][A-Za-z_0-9]*\), *[0-9][0-9]*)$/\1 \2/p' \
  "$table" | sort -n)
expected_count=$(printf '%s\n' "$expected" | grep -c . || true)

if [ "$exported" != "$expected" ]; then
  echo "exports (ordinal name) differ from $table:"
  echo "--- expected"
  printf '%s\n' "$expected"
  echo "--- $dll"
  printf '%s\n' "$exported"
  failed=1
fi
if [ "$address_entries" -ne "$expected_count" ]; then
  echo "$dll has $address_entries exported addresses, the table $expected_count"
  failed=1
fi

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
for import in $imports; do
  case $(printf '%s' "$import" | tr '[:upper:]' '[:lower:]') in
    ntdll.dll | kernel32.dll | advapi32.dll | user32.dll | shell32.dll | ole32.dll | oleaut32.dll | msvcrt.dll) ;;
    *)
      echo "$dll imports $import, which is not one of Windows' own DLLs"
      failed=1
      ;;
  esac
done

if [ "$failed" -eq 0 ]; then
  echo "$dll: $expected_count exports as tabled; imports: $(echo $imports)"
fi
exit "$failed"
