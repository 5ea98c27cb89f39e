#!/bin/sh
# Compiles the C# binding from an installed SDK into a test program and an
# example, as an application adds the source files to its project:
#   build_dotnet.sh MCS FRAMEWORK_VERSION TREE OUT ARCH OTHER_DLL BINDING_FOLDER TESTS EXAMPLE
# Each assembly gets the runtimeconfig.json that .NET needs beside it, and the
# tree's pylix.dll goes beside them. The test program is also laid out in the
# folders of the loading tests: loading-missing (no pylix.dll), loading-other
# (OTHER_DLL, a DLL of the other architecture, as pylix.dll beside it) and
# loading-runtimes (NuGet's runtimes/win-ARCH/native folders, the other one
# holding OTHER_DLL).
set -eu
mcs=$1 version=$2 tree=$3 out=$4 arch=$5 other_dll=$6 binding=$7 tests=$8 example=$9
rm -rf "$out"
mkdir -p "$out"
tfm=netcoreapp$(echo "$version" | cut -d. -f1-2)
for program in BindingTests:"$tests" ReadSensors:"$example"; do
  name=${program%%:*}
  "$mcs" -nologo -warnaserror -target:exe -out:"$out/$name.dll" "$binding"/*.cs "${program#*:}"
  cat >"$out/$name.runtimeconfig.json" <<JSON
{ "runtimeOptions": { "tfm": "$tfm", "framework": { "name": "Microsoft.NETCore.App", "version": "$version" } } }
JSON
done
cp "$tree/bin/pylix.dll" "$out/"
case $arch in
  x86) other=x64 ;;
  *) other=x86 ;;
esac
for layout in missing other runtimes; do
  mkdir -p "$out/loading-$layout"
  cp "$out/BindingTests.dll" "$out/BindingTests.runtimeconfig.json" "$out/loading-$layout/"
done
cp "$other_dll" "$out/loading-other/pylix.dll"
mkdir -p "$out/loading-runtimes/runtimes/win-$arch/native" "$out/loading-runtimes/runtimes/win-$other/native"
cp "$tree/bin/pylix.dll" "$out/loading-runtimes/runtimes/win-$arch/native/"
cp "$other_dll" "$out/loading-runtimes/runtimes/win-$other/native/pylix.dll"
