# The SDK beside pylix.dll: its version resource, the import library in the
# format MSVC's linker takes, the install layout with a CMake package, and
# one zip per architecture (cpack).
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PYLIX_ARCH_NAME x64)
  set(pylix_dlltool_machine i386:x86-64)
  set(pylix_dlltool_kill_at "")
else()
  set(PYLIX_ARCH_NAME x86)
  set(pylix_dlltool_machine i386)
  # The .def lists the decorated stdcall names that callers' objects refer to;
  # -k makes each import the undecorated export.
  set(pylix_dlltool_kill_at -k)
endif()

# ---- Version resource -------------------------------------------------------
enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pylix.rc.in ${CMAKE_BINARY_DIR}/pylix.rc @ONLY)
target_sources(pylix PRIVATE ${CMAKE_BINARY_DIR}/pylix.rc)

# ---- Import library for MSVC's linker ---------------------------------------
# libpylix.dll.a (the MinGW import library) is made beside the DLL; pylix.lib
# comes from the same .def.
find_program(PYLIX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(PYLIX_MSVC_IMPORT_LIBRARY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/pylix.lib)
add_custom_command(OUTPUT ${PYLIX_MSVC_IMPORT_LIBRARY}
  COMMAND ${PYLIX_LLVM_DLLTOOL} -m ${pylix_dlltool_machine} -D pylix.dll
          -d ${CMAKE_BINARY_DIR}/pylix-import.def -l ${PYLIX_MSVC_IMPORT_LIBRARY}
          ${pylix_dlltool_kill_at}
  DEPENDS ${CMAKE_BINARY_DIR}/pylix-import.def
  COMMENT "Making pylix.lib for MSVC's linker")
add_custom_target(pylix_msvc_import_library ALL DEPENDS ${PYLIX_MSVC_IMPORT_LIBRARY})

# ---- Install layout ---------------------------------------------------------
#   bin/pylix.dll, lib/libpylix.dll.a, lib/pylix.lib, include/pylix.h,
#   lib/cmake/pylix/ (find_package(pylix CONFIG)), share/pylix/bindings/,
#   share/pylix/recordings/, share/doc/pylix/.
set(PYLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pylix)
# The installed tree holds what the zip ships: binaries without their DWARF
# debug information (of no use to MSVC users, and most of the DLL's size),
# as if every install were `cmake --install --strip`. It must come first: it
# holds for the install rules after it.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS pylix
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PYLIX_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/pylix.h ${CMAKE_SOURCE_DIR}/include/pylix_simulated_board.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The simulated service provider and the probe, for development without the
# board's own service; the exporter, for monitoring systems.
foreach(tool IN ITEMS pylix_simulator pylix_probe pylix_exporter)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(folder IN ITEMS docs examples)
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder})
  endif()
endforeach()

# A recording of the simulated board (docs/recording.md), for trying a replay
# and for a test's sample of the format: made by the build, with its own
# simulator and probe under Wine in a prefix of its own.
set(PYLIX_SAMPLE_RECORDING ${CMAKE_BINARY_DIR}/recordings/simulated-board.json)
add_custom_command(OUTPUT ${PYLIX_SAMPLE_RECORDING}
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/record_simulated_board.sh ${CMAKE_BINARY_DIR}/recording-prefix
          $<TARGET_FILE:pylix_simulator> $<TARGET_FILE:pylix_probe> ${PYLIX_SAMPLE_RECORDING}
  DEPENDS pylix_simulator pylix_probe pylix ${CMAKE_SOURCE_DIR}/cmake/record_simulated_board.sh
  COMMENT "Recording the simulated board for the SDK")
add_custom_target(pylix_sample_recording ALL DEPENDS ${PYLIX_SAMPLE_RECORDING})
install(FILES ${PYLIX_SAMPLE_RECORDING} DESTINATION ${CMAKE_INSTALL_DATADIR}/pylix/recordings)

# The C# and Pascal bindings, as source files an application adds to its
# project, and the C# binding's project with the SDK's version.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/bindings/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pylix/bindings
        PATTERN "*.in" EXCLUDE)
configure_file(${CMAKE_SOURCE_DIR}/bindings/dotnet/Pylix.csproj.in ${CMAKE_BINARY_DIR}/bindings/Pylix.csproj @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/bindings/Pylix.csproj DESTINATION ${CMAKE_INSTALL_DATADIR}/pylix/bindings/dotnet)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pylixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/pylixConfig.cmake
  INSTALL_DESTINATION ${PYLIX_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# Not architecture-independent: a 64-bit consumer must not take the 32-bit
# tree, nor the other way round.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pylixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pylixConfig.cmake ${CMAKE_BINARY_DIR}/pylixConfigVersion.cmake
  DESTINATION ${PYLIX_CMAKE_DIR})

# ---- Zip per architecture ---------------------------------------------------
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pylix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(PYLIX_PACKAGE_FILE_NAME pylix-${PROJECT_VERSION}-${PYLIX_ARCH_NAME})
set(CPACK_PACKAGE_FILE_NAME ${PYLIX_PACKAGE_FILE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The DWARF debug information of a mingw build is of no use to MSVC users.
set(CPACK_STRIP_FILES ON)
include(CPack)

# ---- The C# binding as a NuGet package ---------------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/NuGet.cmake)
