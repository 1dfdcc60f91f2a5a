# A controlled mod of the C++ runtime's entries, imported by their decorated names through
# import libraries made from .def files (kernel32's with its stdcall decorations cut; the
# decorated names keep their '@').
set(src ${CMAKE_CURRENT_SOURCE_DIR}/cxx)
set(MODHOST_CXX_MODS ${CMAKE_CURRENT_BINARY_DIR}/cxx)
set(dir ${MODHOST_CXX_MODS})
file(MAKE_DIRECTORY ${dir})
set(libs)
foreach(lib "msvcp140" "vcruntime140" "kernel32;-k")
  list(POP_FRONT lib name)
  add_custom_command(OUTPUT ${dir}/lib${name}.a
    COMMAND ${ZPRX_MINGW32_DLLTOOL} ${lib} -d ${src}/${name}.def -l ${dir}/lib${name}.a
    DEPENDS ${src}/${name}.def VERBATIM)
  list(APPEND libs ${dir}/lib${name}.a)
endforeach()
add_custom_command(OUTPUT ${dir}/cxx_mod.dll
  COMMAND ${ZPRX_MINGW32_GCC} -O2 -Wall -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12 -o ${dir}/cxx_mod.dll
          ${src}/cxx_mod.c ${libs}
  DEPENDS ${src}/cxx_mod.c ${libs} VERBATIM)
add_custom_target(modhost_cxx_mods ALL DEPENDS ${dir}/cxx_mod.dll)
