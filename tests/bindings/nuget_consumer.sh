#!/bin/sh
# Builds an application with the Windows .NET SDK under Wine as a user does:
# a PackageReference to Pylix restored from a local folder feed that holds the
# build's package, then runs it against the simulator:
#   nuget_consumer.sh SDK_DOTNET VERSION PACKAGE SOURCE WORK RUN_WITH_SIMULATOR... -- EMULATOR...
# (RUN_WITH_SIMULATOR: run_with_running_simulator.sh and its arguments)
# NuGet's package folder is the test's own, so that a package rebuilt with the
# same version is restored again.
set -u
dotnet=$1 version=$2 package=$3 source=$4 work=$5
shift 5
run_with_simulator=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do run_with_simulator="$run_with_simulator '$1'"; shift; done
shift
rm -rf "$work" && mkdir -p "$work/feed" "$work/app" || exit 1
cp "$package" "$work/feed/"
sed "s/@VERSION@/$version/" "$source/PylixConsumer.csproj.in" >"$work/app/PylixConsumer.csproj"
cp "$source/Program.cs" "$work/app/"
cat >"$work/app/NuGet.config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="pylix" value="$work/feed" />
  </packageSources>
</configuration>
XML
export NUGET_PACKAGES="Z:$(echo "$work/packages" | tr / '\\')"
# No compiler server nor build node stays behind in the prefix.
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
cd "$work/app" || exit 1
"$@" "$dotnet" build -v quiet -nodeReuse:false -p:UseSharedCompilation=false || { echo "nuget_consumer.sh: the build failed"; exit 1; }
output=$(eval "$run_with_simulator" "'$dotnet'" bin/Debug/netcoreapp2.2/PylixConsumer.dll) ||
  { printf '%s\n' "$output"; echo "nuget_consumer.sh: the application failed"; exit 1; }
printf '%s\n' "$output"
printf '%s\n' "$output" | grep -q "^fans: 4, the first CPU Fan" || { echo "nuget_consumer.sh: no fans read"; exit 1; }
printf '%s\n' "$output" | grep -qiF "packages\\pylix\\$version\\runtimes\\win-x64\\native\\pylix.dll" ||
  { echo "nuget_consumer.sh: not the package's x64 pylix.dll"; exit 1; }
printf '%s\n' "$output" | grep -q "^failure: Contract 0x80004003 null pointer" ||
  { echo "nuget_consumer.sh: no PylixException"; exit 1; }
