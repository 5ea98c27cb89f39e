#!/bin/sh
# Builds the C# binding's project as the installed SDK ships it
# (share/pylix/bindings/dotnet/Pylix.csproj) with the Windows .NET SDK under
# Wine, offline, into the netstandard2.0 assembly Pylix.Net.dll:
#   dotnet_project.sh SDK_DOTNET BINDING_FOLDER WORK EMULATOR...
set -u
dotnet=$1 binding=$2 work=$3
shift 3
rm -rf "$work" && mkdir -p "$work" && cp "$binding"/* "$work/" || exit 1
cat >"$work/NuGet.config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
  </packageSources>
</configuration>
XML
export NUGET_PACKAGES="Z:$(echo "$work/packages" | tr / '\\')"
# No compiler server nor build node stays behind in the prefix.
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
cd "$work" || exit 1
"$@" "$dotnet" build -v quiet -nodeReuse:false -p:UseSharedCompilation=false -p:TreatWarningsAsErrors=true || { echo "dotnet_project.sh: the build failed"; exit 1; }
[ -f bin/Debug/netstandard2.0/Pylix.Net.dll ] || { echo "dotnet_project.sh: no Pylix.Net.dll"; exit 1; }
echo "built bin/Debug/netstandard2.0/Pylix.Net.dll"
