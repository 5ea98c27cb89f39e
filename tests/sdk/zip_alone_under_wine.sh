#!/bin/sh
# The SDK zip on its own, as docs/sdk-under-wine.md tells a developer to use
# it: unpacked outside the source tree, a C program built from the zip's
# files only (by the compiler's command line, and by CMake with a consumer
# toolchain file and -Dpylix_DIR), the zip's simulator registered in the
# prefix, the program run (also as `program 2>&1 | cat`), the zip's probe
# recording the simulator, the zip's simulator replaying that recording and
# the one the zip ships, the simulator stopped and unregistered.
#   zip_alone_under_wine.sh ZIP PREFIX TRIPLE BUILD_SIMULATOR
# TRIPLE names the MinGW compilers: i686-w64-mingw32 or x86_64-w64-mingw32.
# BUILD_SIMULATOR is registered again at the end, as the other tests expect.
set -u
zip=$1
prefix=$2
triple=$3
build_simulator=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "$work" || exit 1
unzip -q "$zip" -d "$work" || { echo "FAIL: cannot unpack $zip"; exit 1; }
SDK="$work/$(basename "$zip" .zip)"
[ -f "$SDK/include/pylix_simulated_board.h" ] || { echo "FAIL: no SDK in $SDK"; exit 1; }

wineserver -p </dev/null >/dev/null 2>&1
wine "$SDK/bin/pylix_simulator.exe" /stop </dev/null >/dev/null 2>&1
wine "$SDK/bin/pylix_simulator.exe" /regserver </dev/null >/dev/null 2>&1 || fail "/regserver"

# Built by the compiler's command line, with the zip's files only.
cp "$SDK/share/doc/pylix/examples/decode_simulated_sensors.c" .
"$triple-gcc" -I"$SDK/include" decode_simulated_sensors.c -L"$SDK/lib" -lpylix -lole32 \
    -o decode_simulated_sensors.exe || fail "the command-line build"
cp "$SDK/bin/pylix.dll" .

# Built by CMake with a consumer toolchain file and -Dpylix_DIR.
cat >mingw.cmake <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_RC_COMPILER ${triple}-windres)
TOOLCHAIN
if ! cmake -S "$SDK/share/doc/pylix/examples" -B examples-build -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
    -Dpylix_DIR="$SDK/lib/cmake/pylix" >cmake.log 2>&1 || ! cmake --build examples-build >>cmake.log 2>&1; then
  fail "the CMake build"; cat cmake.log
fi

check_decoded() {  # WHAT OUTPUT
  printf '%s\n' "$2" | grep -q "^decoded 14 sensors of the simulated board (Simulated 8-Core Processor)" ||
    fail "$1: no decoded sensors: $2"
  printf '%s\n' "$2" | grep -Eq "^ +0 CPU Package +temperature +[0-9]+\.[0-9]{3} C +\(CPU, " ||
    fail "$1: CPU Package not decoded as a temperature: $2"
  printf '%s\n' "$2" | grep -Eq "^ +5 Vcore +voltage +1\.[0-9]{3} V +\(CPU, " ||
    fail "$1: Vcore not decoded as a voltage near 1.2 V: $2"
}
# As the page says: Wine's desktop process and the simulator started away
# from the terminal, the one right after the other, so that the simulator
# keeps the desktop alive and no program's pipe ends up held by it.
wine cmd /c exit </dev/null >/dev/null 2>&1
wine "$SDK/bin/pylix_simulator.exe" </dev/null >/dev/null 2>&1 || fail "starting the simulator"
out=$(timeout 60 wine decode_simulated_sensors.exe </dev/null 2>&1 | cat)
check_decoded "command-line build" "$out"
out=$(timeout 60 wine examples-build/decode_simulated_sensors.exe </dev/null 2>&1 | cat)
check_decoded "CMake build" "$out"

# The zip's recorder, as a customer runs it: every read once, the readings
# that move twice, into a file here; jq reads what it wrote.
out=$(timeout 120 wine "$SDK/bin/pylix_probe.exe" record --out board.json --samples 2 --interval-ms 100 \
      </dev/null 2>&1 | cat)
case $out in
  "pylix_probe: record: "*" calls, 2 samples, written to board.json ("*) ;;
  *) fail "record: $out" ;;
esac
jq -e '.format == "pylix-recording" and .outcome.complete and .outcome.failedCalls == 0 and
       (.samples | length) == 2 and ([.calls[].method] | index("iCPU_GetCpuStaticInfo")) != null' \
   board.json >/dev/null 2>&1 || fail "record: board.json is not a complete recording of two samples"

# The zip's simulator replays what the zip's recorder recorded: the zip's
# recorder, recording the replay, gets every call back as it was.
case $(wine "$SDK/bin/pylix_simulator.exe" /stop </dev/null 2>&1) in
  *stopped*) ;;
  *) fail "the zip's simulator was not running after the program" ;;
esac
wine "$SDK/bin/pylix_simulator.exe" /regserver /replay board.json </dev/null >/dev/null 2>&1 ||
  fail "/regserver /replay board.json"
# Started away from the terminal as above, the desktop with it: it serves
# the replay that /regserver registered.
wine cmd /c exit </dev/null >/dev/null 2>&1
wine "$SDK/bin/pylix_simulator.exe" </dev/null >/dev/null 2>&1 || fail "starting the replay"
out=$(timeout 120 wine "$SDK/bin/pylix_probe.exe" record --out replayed.json --samples 2 --interval-ms 100 \
      </dev/null 2>&1 | cat)
case $out in
  "pylix_probe: record: "*" calls, 2 samples, written to replayed.json ("*) ;;
  *) fail "record the replay: $out" ;;
esac
calls() { jq -S '[.calls[], .samples[].calls[]] | map(del(.durationUs))' "$1"; }
[ -n "$(calls board.json)" ] && [ "$(calls board.json)" = "$(calls replayed.json)" ] ||
  fail "the replay of board.json, recorded, is not board.json"
wine "$SDK/bin/pylix_simulator.exe" /stop </dev/null >/dev/null 2>&1

# The recording the zip ships, replayed: the example decodes the board it holds.
shipped="$SDK/share/pylix/recordings/simulated-board.json"
jq -e '.format == "pylix-recording" and .outcome.complete and (.samples | length) >= 2' "$shipped" \
  >/dev/null 2>&1 || fail "the zip's recording is not a complete recording of samples"
wine "$SDK/bin/pylix_simulator.exe" /regserver /replay "$shipped" </dev/null >/dev/null 2>&1 ||
  fail "/regserver /replay $shipped"
wine cmd /c exit </dev/null >/dev/null 2>&1
wine "$SDK/bin/pylix_simulator.exe" </dev/null >/dev/null 2>&1 || fail "starting the shipped replay"
out=$(timeout 60 wine decode_simulated_sensors.exe </dev/null 2>&1 | cat)
check_decoded "the zip's recording replayed" "$out"

case $(wine "$SDK/bin/pylix_simulator.exe" /stop </dev/null 2>&1) in
  *stopped*) ;;
  *) fail "the zip's simulator was not running after the program" ;;
esac
wine "$SDK/bin/pylix_simulator.exe" /unregserver </dev/null >/dev/null 2>&1 || fail "/unregserver"
wine "$build_simulator" /regserver </dev/null >/dev/null 2>&1
[ $failures -eq 0 ] && echo "the SDK zip on its own: ok"
exit $failures
