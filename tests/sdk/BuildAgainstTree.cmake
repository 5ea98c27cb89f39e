# Configures and builds a project against an installed SDK tree with the
# build's own toolchain, as a developer's project would find it:
#   cmake -DSOURCE=<project> -DBINARY=<folder> -DTREE=<install tree>
#         -DTOOLCHAIN=<toolchain file> -P BuildAgainstTree.cmake
file(REMOVE_RECURSE "${BINARY}")
# The cross toolchain looks for packages only below the MinGW sysroot; a
# developer's SDK folder lies outside it, so packages are also looked for
# where CMAKE_PREFIX_PATH says.
file(WRITE "${BINARY}-toolchain.cmake"
  "include(\"${TOOLCHAIN}\")\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}"
          "-DCMAKE_TOOLCHAIN_FILE=${BINARY}-toolchain.cmake" "-DCMAKE_PREFIX_PATH=${TREE}"
          -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} against ${TREE} failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE} against ${TREE} failed")
endif()
