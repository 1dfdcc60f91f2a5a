# A controlled mod that calls the emulated Direct3D 9 through mingw's <d3d9.h> C macros.
set(MODHOST_D3D_MOD ${CMAKE_CURRENT_BINARY_DIR}/d3d/d3d_mod.dll)
add_custom_command(OUTPUT ${MODHOST_D3D_MOD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/d3d
  COMMAND ${ZPRX_MINGW32_GCC} -O2 -Wall -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12 -o ${MODHOST_D3D_MOD}
          ${CMAKE_CURRENT_SOURCE_DIR}/d3d/d3d_mod.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/d3d/d3d_mod.c VERBATIM)
add_custom_target(modhost_d3d_mod ALL DEPENDS ${MODHOST_D3D_MOD})
