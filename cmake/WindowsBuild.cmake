# Dependencies of the Windows build: SDL2 cross-built from Debian's source package into
# ZPRX_WIN_SDL2, Dear ImGui's sources from its source package in ZPRX_WIN_IMGUI, GoogleTest
# from its sources in /usr/src/googletest; ZPRX_HOST_BUILD is the Linux build whose tools
# make the test programs and their game modules.
set(ZPRX_WIN_SDL2 "" CACHE PATH "SDL2 built for Windows (its install prefix)")
set(ZPRX_WIN_IMGUI "" CACHE PATH "Dear ImGui's source folder")
set(ZPRX_HOST_BUILD "" CACHE PATH "The Linux build folder with the recompiler and the module builder")
foreach(setting ZPRX_WIN_SDL2 ZPRX_WIN_IMGUI ZPRX_HOST_BUILD)
  if(NOT IS_DIRECTORY "${${setting}}")
    message(FATAL_ERROR "${setting} must name a folder (scripts/build-windows sets it)")
  endif()
endforeach()

find_package(Threads REQUIRED)
list(APPEND CMAKE_FIND_ROOT_PATH ${ZPRX_WIN_SDL2})
find_package(SDL2 REQUIRED CONFIG PATHS ${ZPRX_WIN_SDL2} NO_DEFAULT_PATH)
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 ALIAS SDL2::SDL2-static)
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Symbols as CodeView in the programs' PDB files, which dbghelp reads for crash reports.
add_compile_options(-gcodeview)
# Windows 10's API level: waitable high-resolution timers, placeholders, thread descriptions.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN SDL_MAIN_HANDLED)

enable_testing()

# LLVM's COFF linker takes whole archives without the state stack CMake's default uses.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
