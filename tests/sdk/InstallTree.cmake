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

# What the zip ships: binaries stripped of their debug information.
file(GLOB binaries "${TREE}/bin/*")
foreach(binary IN LISTS binaries)
  file(STRINGS "${binary}" debug REGEX "^\\.debug_info$" LIMIT_COUNT 1)
  if(debug)
    message(FATAL_ERROR "${binary} carries debug information")
  endif()
endforeach()

# Every relative link of the installed pages leads to a file or folder of the
# installed tree.
file(GLOB_RECURSE pages "${TREE}/share/doc/pylix/*.md")
set(broken "")
foreach(page IN LISTS pages)
  file(READ "${page}" text)
  get_filename_component(folder "${page}" DIRECTORY)
  # "](target)" or "](target#anchor)"; links with a scheme have a colon. The
  # bracket goes first: an unmatched one would join a CMake list's items.
  string(REPLACE "](" "<link>" text "${text}")
  string(REGEX MATCHALL "<link>[^)#: ]+" links "${text}")
  foreach(link IN LISTS links)
    string(SUBSTRING "${link}" 6 -1 target)
    if(NOT EXISTS "${folder}/${target}")
      file(RELATIVE_PATH shown "${TREE}" "${page}")
      list(APPEND broken "${shown}: ${target}")
    endif()
  endforeach()
endforeach()
if(broken)
  string(REPLACE ";" "\n  " broken "${broken}")
  message(FATAL_ERROR "links that lead nowhere in the installed tree:\n  ${broken}")
endif()
