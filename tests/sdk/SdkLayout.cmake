# The files of an installed SDK tree, relative to its root. Besides these a
# tree holds only the development tools and share/doc/pylix/.
cmake_policy(VERSION 3.20)  # Also when run as a script (cmake -P).
set(PYLIX_SDK_FILES
  bin/pylix.dll
  include/pylix.h
  include/pylix_simulated_board.h
  lib/libpylix.dll.a
  lib/pylix.lib
  lib/cmake/pylix/pylixConfig.cmake
  lib/cmake/pylix/pylixConfigVersion.cmake
  share/pylix/bindings/dotnet/Pylix.cs
  share/pylix/bindings/dotnet/Pylix.csproj
  share/pylix/bindings/dotnet/PylixSimulatedBoard.cs
  share/pylix/bindings/pascal/Pylix.pas
  share/pylix/bindings/pascal/PylixSimulatedBoard.pas
  share/pylix/prometheus/pylix-dashboard.json
  share/pylix/prometheus/pylix.rules.yml
  share/pylix/recordings/simulated-board.json)
set(PYLIX_SDK_TOOLS bin/pylix_simulator.exe bin/pylix_probe.exe bin/pylix_exporter.exe)

# Fails when `files` (relative paths) lack one of the SDK's files or hold a
# file that has no place in a tree.
function(pylix_check_sdk_files where files)
  set(missing "")
  foreach(file IN LISTS PYLIX_SDK_FILES)
    if(NOT file IN_LIST files)
      list(APPEND missing ${file})
    endif()
  endforeach()
  set(unexpected ${files})
  list(FILTER unexpected EXCLUDE REGEX "^share/doc/pylix/")
  list(REMOVE_ITEM unexpected ${PYLIX_SDK_FILES} ${PYLIX_SDK_TOOLS})
  if(missing OR unexpected)
    message(FATAL_ERROR "${where}: missing [${missing}], unexpected [${unexpected}]")
  endif()
endfunction()
