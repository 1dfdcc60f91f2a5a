# Realistic test mods: built with mingw's own start files and runtime libraries, as a mod's
# author builds them (the C mod with gcc, the C++ mod with g++ and its static C++ runtime).
# Stripped of their symbols, as released mods are.
find_program(ZPRX_MINGW32_GXX NAMES i686-w64-mingw32-g++ REQUIRED)
set(src ${CMAKE_CURRENT_SOURCE_DIR}/realistic)
set(MODHOST_REALISTIC_MODS ${CMAKE_CURRENT_BINARY_DIR}/realistic)
set(dir ${MODHOST_REALISTIC_MODS})
file(MAKE_DIRECTORY ${dir})

set(flags -O2 -Wall -Wextra -Werror)
set(link -shared -s -static-libgcc)
add_custom_command(OUTPUT ${dir}/report.o
  COMMAND ${ZPRX_MINGW32_GCC} ${flags} -c -o ${dir}/report.o ${src}/report.c
  DEPENDS ${src}/report.c ${src}/report.h VERBATIM)
add_custom_command(OUTPUT ${dir}/c_mod.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${flags} ${link} -o ${dir}/c_mod.dll ${src}/c_mod.c ${dir}/report.o
  DEPENDS ${src}/c_mod.c ${src}/report.h ${dir}/report.o VERBATIM)
add_custom_command(OUTPUT ${dir}/cxx_mod.dll
  COMMAND ${ZPRX_MINGW32_GXX} ${flags} -std=c++17 ${link} -static-libstdc++ -o ${dir}/cxx_mod.dll ${src}/cxx_mod.cpp ${dir}/report.o
  DEPENDS ${src}/cxx_mod.cpp ${src}/report.h ${dir}/report.o VERBATIM)
set(MODHOST_REALISTIC_FILES ${dir}/c_mod.dll ${dir}/cxx_mod.dll)
add_custom_target(modhost_realistic_mods ALL DEPENDS ${MODHOST_REALISTIC_FILES})
