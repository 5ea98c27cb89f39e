# clang and lld for a mingw-w64 target: mingw-w64's headers and import
# libraries, GCC's libstdc++ (posix thread model) and its runtime libraries.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${PYLIX_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PYLIX_TRIPLE})
set(CMAKE_RC_COMPILER ${PYLIX_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${PYLIX_TRIPLE}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${PYLIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# NOTE: clang 14 does not take Debian's GCC folder name (12-posix) for a GCC
# version, so it finds neither libstdc++'s headers nor GCC's libraries and
# start files itself. Without GCC's crtbegin.o no unwind information is
# registered and every C++ throw ends in std::terminate.
file(GLOB pylix_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${PYLIX_TRIPLE}/*-posix)
if(NOT pylix_gcc_dirs)
  message(FATAL_ERROR "no /usr/lib/gcc/${PYLIX_TRIPLE}/*-posix: install g++-mingw-w64-*-posix")
endif()
list(SORT pylix_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET pylix_gcc_dirs 0 pylix_gcc_dir)
set(pylix_cxx_include ${pylix_gcc_dir}/include/c++)
# mingw's GCC and its libstdc++ keep thread-local variables in emulated TLS
# (std::call_once's state, for one); clang must do the same to link with it.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT
    "-femulated-tls -isystem ${pylix_cxx_include} -isystem ${pylix_cxx_include}/${PYLIX_TRIPLE} -isystem ${pylix_cxx_include}/backward")
# -B makes the driver take GCC's crtbegin.o and crtend.o. libstdc++ of the
# posix thread model needs winpthread, which GCC's driver adds by itself; lld
# takes archives in any order.
set(pylix_link_flags "-fuse-ld=lld -B${pylix_gcc_dir} -L${pylix_gcc_dir} -lpthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${pylix_link_flags})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${pylix_link_flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${pylix_link_flags})
