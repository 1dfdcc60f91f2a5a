# Cross-builds for Windows x64 with clang-16 over Debian's mingw-w64 (posix threads) and LLVM
# 16's linker. clang 16 does not find Debian's "12-posix" GCC folder by itself: a small sysroot
# of two links in the build folder points it there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZPRX_WIN_TRIPLE x86_64-w64-windows-gnu)
set(ZPRX_WIN_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
if(NOT EXISTS ${ZPRX_WIN_SYSROOT}/x86_64-w64-mingw32)
  file(MAKE_DIRECTORY ${ZPRX_WIN_SYSROOT}/lib/gcc/x86_64-w64-mingw32)
  file(CREATE_LINK /usr/lib/gcc/x86_64-w64-mingw32/12-posix ${ZPRX_WIN_SYSROOT}/lib/gcc/x86_64-w64-mingw32/12 SYMBOLIC)
  file(CREATE_LINK /usr/x86_64-w64-mingw32 ${ZPRX_WIN_SYSROOT}/x86_64-w64-mingw32 SYMBOLIC)
endif()

set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR llvm-ar-16)
set(CMAKE_RANLIB llvm-ranlib-16)
set(CMAKE_C_COMPILER_TARGET ${ZPRX_WIN_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZPRX_WIN_TRIPLE})
set(CMAKE_SYSROOT ${ZPRX_WIN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${ZPRX_WIN_SYSROOT}/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C and C++ runtime (no DLLs to ship beside them) and CodeView symbols
# in a PDB, which dbghelp reads for crash reports. Thread-local variables are emulated, as in
# the GCC-built C++ library they share (std::call_once's among them); CodeView's records of
# variables cannot name an emulated one, so the symbols hold functions and lines only (in
# CodeView: the build adds -gcodeview to its compiles). An emulated thread-local's storage is
# freed before the destructors of thread_local objects run: per-thread objects with a
# destructor are made by platform::newThreadOwned instead.
set(CMAKE_C_FLAGS_INIT "-pthread -femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "-pthread -femulated-tls")
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -gline-tables-only -DNDEBUG" CACHE STRING "")
  set(CMAKE_${lang}_FLAGS_DEBUG "-O0 -gline-tables-only" CACHE STRING "")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld-16 -pthread -static -Wl,--pdb=")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld-16 -pthread -static -Wl,--pdb=")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld-16 -pthread -static -Wl,--pdb=")
