#!/bin/sh
# Checks the NuGet package the 64-bit build made: its files, its id and
# version, the assembly the build compiled, and a DLL of each architecture in
# its runtimes folder:
#   nuget_package.sh CMAKE PACKAGE VERSION ASSEMBLY WORK
set -u
cmake=$1 package=$2 version=$3 assembly=$4 work=$5
fail() { echo "nuget_package.sh: $*"; exit 1; }
[ -f "$package" ] || fail "no package at $package"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$cmake" -E tar xf "$package" || fail "$package is no zip"
files=$(find . -type f | sed 's|^\./||' | sort)
echo "$files"
expected='Pylix.nuspec
[Content_Types].xml
_rels/.rels
lib/netstandard2.0/Pylix.Net.dll
runtimes/win-x64/native/pylix.dll
runtimes/win-x86/native/pylix.dll'
actual=$(echo "$files" | grep -v '^package/services/metadata/core-properties/[^/]*\.psmdcp$' | sort)
[ "$actual" = "$(echo "$expected" | sort)" ] || fail "the package's files are not the expected ones"
grep -q "<id>Pylix</id>" Pylix.nuspec || fail "the package's id is not Pylix"
grep -q "<version>$version</version>" Pylix.nuspec || fail "the package's version is not the SDK's $version"
cmp -s lib/netstandard2.0/Pylix.Net.dll "$assembly" || fail "the package's assembly is not the build's"
# IMAGE_FILE_HEADER.Machine, after the "PE\0\0" that e_lfanew points at.
machine() {
  offset=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  signature=$(od -An -tx1 -j"$offset" -N4 "$1" | tr -d ' ')
  [ "$signature" = 50450000 ] || { echo none; return; }
  od -An -tx2 -j$((offset + 4)) -N2 "$1" | tr -d ' '
}
[ "$(machine runtimes/win-x86/native/pylix.dll)" = 014c ] || fail "runtimes/win-x86/native/pylix.dll is not an x86 DLL"
[ "$(machine runtimes/win-x64/native/pylix.dll)" = 8664 ] || fail "runtimes/win-x64/native/pylix.dll is not an x64 DLL"
[ "$(machine lib/netstandard2.0/Pylix.Net.dll)" = 014c ] || fail "Pylix.Net.dll is not a PE file of an assembly"
echo "package Pylix $version: the assembly, an x86 and an x64 pylix.dll"
