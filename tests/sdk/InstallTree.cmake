# Installs a build into a fresh folder and checks the SDK's layout:
#   cmake -DBUILD=<build folder> -DTREE=<folder> -P InstallTree.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SdkLayout.cmake)
file(REMOVE_RECURSE "${TREE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${TREE}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${result}")
endif()
file(GLOB_RECURSE installed RELATIVE "${TREE}" "${TREE}/*")
pylix_check_sdk_files("install tree ${TREE}" "${installed}")
