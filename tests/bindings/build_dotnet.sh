#!/bin/sh
# Compiles the C# binding from an installed SDK into a test program and an
# example, as an application adds the source file to its project:
#   build_dotnet.sh MCS FRAMEWORK_VERSION TREE OUT BINDING TESTS EXAMPLE
# Each assembly gets the runtimeconfig.json that .NET needs beside it, and the
# tree's pylix.dll goes beside them.
set -eu
mcs=$1 version=$2 tree=$3 out=$4 binding=$5 tests=$6 example=$7
rm -rf "$out"
mkdir -p "$out"
tfm=netcoreapp$(echo "$version" | cut -d. -f1-2)
for program in BindingTests:"$tests" ReadSensors:"$example"; do
  name=${program%%:*}
  "$mcs" -nologo -warnaserror -target:exe -out:"$out/$name.dll" "$binding" "${program#*:}"
  cat >"$out/$name.runtimeconfig.json" <<JSON
{ "runtimeOptions": { "tfm": "$tfm", "framework": { "name": "Microsoft.NETCore.App", "version": "$version" } } }
JSON
done
cp "$tree/bin/pylix.dll" "$out/"
