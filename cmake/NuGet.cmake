# The C# binding as a NuGet package, Pylix.<version>.nupkg in package/:
# lib/netstandard2.0/Pylix.Net.dll (the binding's sources compiled by mcs) and
# both DLLs, stripped, under runtimes/win-x86/native and runtimes/win-x64/native,
# packed by NuGet from cmake/Pylix.nuspec.in, whose files are in the stage
# folder nuget/ beside it. It needs both architectures, so
# the 64-bit build makes it when it knows the 32-bit build's (through
# PYLIX_PEER_SIMULATOR, the simulator beside that build's pylix.dll), and
# when mcs and nuget are there.
set(PYLIX_NUGET "" CACHE FILEPATH "nuget, to pack the C# binding's package")
find_program(PYLIX_NUGET_CSHARP_COMPILER NAMES mcs)
set(PYLIX_NUGET_PACKAGE ${CMAKE_BINARY_DIR}/package/Pylix.${PROJECT_VERSION}.nupkg)
set(PYLIX_NUGET_ASSEMBLY ${CMAKE_BINARY_DIR}/nuget/Pylix.Net.dll)

if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND PYLIX_PEER_SIMULATOR AND PYLIX_NUGET AND PYLIX_NUGET_CSHARP_COMPILER)
  get_filename_component(peer_bin ${PYLIX_PEER_SIMULATOR} DIRECTORY)
  set(pylix_nuget_stage ${CMAKE_BINARY_DIR}/nuget)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Pylix.nuspec.in ${pylix_nuget_stage}/Pylix.nuspec @ONLY)
  file(GLOB binding_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bindings/dotnet/*.cs)
  add_custom_command(OUTPUT ${PYLIX_NUGET_PACKAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pylix_nuget_stage}/runtimes/win-x86/native
            ${pylix_nuget_stage}/runtimes/win-x64/native ${CMAKE_BINARY_DIR}/package
    COMMAND ${PYLIX_NUGET_CSHARP_COMPILER} -nologo -warnaserror -target:library -out:${PYLIX_NUGET_ASSEMBLY}
            ${binding_sources}
    COMMAND ${CMAKE_STRIP} -o ${pylix_nuget_stage}/runtimes/win-x86/native/pylix.dll ${peer_bin}/pylix.dll
    COMMAND ${CMAKE_STRIP} -o ${pylix_nuget_stage}/runtimes/win-x64/native/pylix.dll $<TARGET_FILE:pylix>
    COMMAND ${PYLIX_NUGET} pack ${pylix_nuget_stage}/Pylix.nuspec -OutputDirectory ${CMAKE_BINARY_DIR}/package
            -NoPackageAnalysis -NonInteractive -Verbosity quiet
    DEPENDS pylix ${peer_bin}/pylix.dll ${binding_sources} ${pylix_nuget_stage}/Pylix.nuspec
    COMMENT "Packing the C# binding and both DLLs into Pylix.${PROJECT_VERSION}.nupkg")
  add_custom_target(pylix_nuget_package ALL DEPENDS ${PYLIX_NUGET_PACKAGE})
endif()
