# Makes the build's zip with cpack and checks that it holds one top folder
# named after the package, laid out as an installed tree:
#   cmake -DBUILD=<build folder> -DNAME=<package file name> -P Package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SdkLayout.cmake)
set(zip "${BUILD}/package/${NAME}.zip")
file(REMOVE "${zip}")
execute_process(COMMAND cpack --config "${BUILD}/CPackConfig.cmake"
                WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack did not make ${zip}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "/$")
    continue()  # A folder entry.
  endif()
  if(NOT entry MATCHES "^${NAME}/(.+)$")
    message(FATAL_ERROR "${zip}: ${entry} is outside the folder ${NAME}/")
  endif()
  list(APPEND files "${CMAKE_MATCH_1}")
endforeach()
pylix_check_sdk_files("${zip}" "${files}")
