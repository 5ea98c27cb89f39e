#!/bin/sh
# Compiles the Pascal binding from an installed SDK into a test program, an
# example and the layouts program, as an application puts the units on its
# unit path:
#   build_pascal.sh COMPILER TARGET UNITS TREE OUT OTHER_DLL BINDING_FOLDER TESTS EXAMPLE LAYOUTS
# TARGET is i386-win32 or x86_64-win64. The tree's pylix.dll goes beside the
# programs. The test program is compiled again with PYLIX_RUNTIME_LOADING
# into runtime-loading (with pylix.dll), loading-missing (without) and
# loading-other (OTHER_DLL, a DLL of the other architecture, as pylix.dll).
set -eu
ppc=$1 target=$2 units=$3 tree=$4 out=$5 other_dll=$6 binding=$7 tests=$8 example=$9
shift 9
layouts=$1
case $target in
  i386-win32) flags="-Twin32 -Pi386" ;;
  x86_64-win64) flags="-Twin64 -Px86_64" ;;
  *) echo "build_pascal.sh: unknown target $target" >&2; exit 1 ;;
esac
rm -rf "$out"
compile() {  # FOLDER PROGRAM [DEFINES...]
  folder=$1 program=$2
  shift 2
  mkdir -p "$folder/units"
  # shellcheck disable=SC2086
  "$ppc" -n $flags "$@" -Mdelphi -O1 -Sew -ve -vw "-Fu$units" "-Fu$binding" "-FU$folder/units" \
    "-FE$folder" "$program" >"$folder/compiler.log" || { cat "$folder/compiler.log"; exit 1; }
}
for program in "$tests" "$example" "$layouts"; do
  compile "$out" "$program"
done
cp "$tree/bin/pylix.dll" "$out/"
for layout in runtime-loading loading-missing loading-other; do
  compile "$out/$layout" "$tests" -dPYLIX_RUNTIME_LOADING
done
cp "$tree/bin/pylix.dll" "$out/runtime-loading/"
cp "$other_dll" "$out/loading-other/pylix.dll"
