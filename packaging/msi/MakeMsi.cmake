# Stages the exporter's files beside pylix_exporter.wxs and builds the MSI
# with wixl:
#   cmake -DWXS=<pylix_exporter.wxs> -DSTAGE=<folder> -DOUTPUT=<file.msi> -DVERSION=<a.b.c>
#         -DARCH=x86|x64 -DEXPORTER=<exe> -DLIBRARY=<dll> -DSTRIP=<strip> -DPAGES=<md;...>
#         -DPROMETHEUS=<file;...> -DWIXL=<wixl> -DMSIINFO=<msiinfo> -DMSIBUILD=<msibuild>
#         -P MakeMsi.cmake
cmake_policy(VERSION 3.20)
foreach(name IN ITEMS WXS STAGE OUTPUT VERSION ARCH EXPORTER LIBRARY STRIP PAGES PROMETHEUS WIXL MSIINFO
                      MSIBUILD)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "MakeMsi.cmake: -D${name}=... is missing")
  endif()
endforeach()
if(ARCH STREQUAL x64)
  set(win64 yes)
  set(program_files ProgramFiles64Folder)
elseif(ARCH STREQUAL x86)
  set(win64 no)
  set(program_files ProgramFilesFolder)
else()
  message(FATAL_ERROR "MakeMsi.cmake: ARCH is x86 or x64, not '${ARCH}'")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  # wixl ignores an attribute or element it does not know with a warning:
  # the MSI would then silently lack what the source asks for.
  if(NOT result EQUAL 0 OR errors MATCHES "WARNING|CRITICAL|unhandled")
    message(FATAL_ERROR "${what} failed (${result}):\n${output}${errors}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

# The binaries without their debug information, as the SDK zip ships them.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/prometheus")
get_filename_component(output_folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_folder}")
run("stripping ${EXPORTER}" "${STRIP}" -o "${STAGE}/pylix_exporter.exe" "${EXPORTER}")
run("stripping ${LIBRARY}" "${STRIP}" -o "${STAGE}/pylix.dll" "${LIBRARY}")
file(COPY ${PAGES} "${WXS}" DESTINATION "${STAGE}")
file(COPY ${PROMETHEUS} DESTINATION "${STAGE}/prometheus")

get_filename_component(wxs_name "${WXS}" NAME)
file(REMOVE "${OUTPUT}")
run("wixl" "${WIXL}" -a ${ARCH} -D Version=${VERSION} -D Win64=${win64} -D ProgramFilesFolder=${program_files}
    -o "${OUTPUT}" "${wxs_name}")

# wixl has no Secure attribute: the properties an operator sets are added to
# SecureCustomProperties here, so that the elevated part of an install from
# an unelevated prompt receives them. They are those the MSI saves (SAVED_X).
file(READ "${WXS}" source)
string(REGEX MATCHALL "Property Id=\"SAVED_[A-Z_]+\"" saved "${source}")
string(REGEX REPLACE "Property Id=\"SAVED_([A-Z_]+)\"" "\\1" public "${saved}")
run("msiinfo" "${MSIINFO}" export "${OUTPUT}" Property)
string(REGEX MATCH "\nSecureCustomProperties\t([^\r\n]*)" found "${run_output}")
set(secure ${CMAKE_MATCH_1})
list(APPEND secure ${public})
list(JOIN secure "<semicolon>" secure)
if(found)
  set(statement "UPDATE `Property` SET `Value` = '${secure}' WHERE `Property` = 'SecureCustomProperties'")
else()
  set(statement "INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', '${secure}')")
endif()
# wixl takes ServiceInstall's Vital but does not set its bit (0x8000): every
# service this MSI installs is vital, so that an install whose service cannot
# be created fails and is rolled back.
run("msiinfo" "${MSIINFO}" export "${OUTPUT}" ServiceInstall)
string(REGEX MATCHALL "\n[^\t\n]+\t[^\t\n]+\t[^\t\n]*\t[0-9]+\t[0-9]+\t[0-9]+" rows "${run_output}")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\n([^\t]+)\t.*\t([0-9]+)$" row "${row}")
  math(EXPR vital "${CMAKE_MATCH_2} | 0x8000")
  list(APPEND statement "UPDATE `ServiceInstall` SET `ErrorControl` = ${vital} WHERE `ServiceInstall` = '${CMAKE_MATCH_1}'")
endforeach()

# (Not through run(): the semicolons of a statement must not split it.)
foreach(query IN LISTS statement)
  string(REPLACE "<semicolon>" ";" query "${query}")
  execute_process(COMMAND "${MSIBUILD}" "${OUTPUT}" -q "${query}" RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${result}) on ${query}: ${errors}")
  endif()
endforeach()
