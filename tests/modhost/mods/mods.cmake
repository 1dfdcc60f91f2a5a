# Controlled mods of the PC release's interface, one source built in variants: a ZPRModInfo
# record, an Init export, patch lists and the ways a mod's start goes wrong.
set(src ${CMAKE_CURRENT_SOURCE_DIR}/mods)
set(MODHOST_MODS ${CMAKE_CURRENT_BINARY_DIR}/mods)
set(dir ${MODHOST_MODS})
file(MAKE_DIRECTORY ${dir})
add_custom_command(OUTPUT ${dir}/libkernel32.a
  COMMAND ${ZPRX_MINGW32_DLLTOOL} -k -d ${src}/kernel32.def -l ${dir}/libkernel32.a
  DEPENDS ${src}/kernel32.def VERBATIM)
set(link -O2 -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12 -Wl,--image-base,0x10000000)
set(mods)
# name, then the defines of its build
foreach(variant "kept" "record_init;-DRECORD_INIT" "v0;-DVERSION=0" "v32;-DVERSION=32" "v33;-DVERSION=33"
        "lists;-DPATCH_LISTS" "huge_row;-DPATCH_LISTS;-DHUGE_ROW" "five;-DPATCH_INIT" "fault;-DFAULT"
        "exit_thread;-DEXIT_THREAD" "loop;-DLOOP" "thread;-DTHREAD;-DPATCH_INIT")
  list(POP_FRONT variant name)
  add_custom_command(OUTPUT ${dir}/${name}.dll
    COMMAND ${ZPRX_MINGW32_GCC} ${link} ${variant} -o ${dir}/${name}.dll ${src}/mod.c ${dir}/libkernel32.a
    DEPENDS ${src}/mod.c ${dir}/libkernel32.a VERBATIM)
  list(APPEND mods ${dir}/${name}.dll)
endforeach()
add_custom_target(modhost_mods ALL DEPENDS ${mods})
