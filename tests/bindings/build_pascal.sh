#!/bin/sh
# Compiles the Pascal binding from an installed SDK into a test program and an
# example, as an application puts the unit on its unit path:
#   build_pascal.sh PPC386 RTL_UNITS TREE OUT BINDING_FOLDER TESTS EXAMPLE
# The tree's pylix.dll goes beside the programs.
set -eu
ppc=$1 units=$2 tree=$3 out=$4 binding=$5 tests=$6 example=$7
rm -rf "$out"
mkdir -p "$out/units"
for program in "$tests" "$example"; do
  "$ppc" -n -Twin32 -Pi386 -Mdelphi -O1 -Sew -ve -vw "-Fu$units" "-Fu$binding" "-FU$out/units" \
    "-FE$out" "$program" >"$out/compiler.log" || { cat "$out/compiler.log"; exit 1; }
done
cp "$tree/bin/pylix.dll" "$out/"
