# Console test programs from C or assembly, built with Debian's PowerPC cross toolchain.
set(ZPRX_PPC_CFLAGS -mcpu=750 -O2 -fno-pic -fno-pie -msdata=none -G0 -ffreestanding -fno-builtin
    -fno-asynchronous-unwind-tables -fno-jump-tables)
set(ZPRX_PPC_LDSCRIPT ${PROJECT_SOURCE_DIR}/tools/ppc/dol.ld)

# zprx_ppc_object(<out-var> <source> [CFLAGS ...]): compiles one C (.c) or assembly (.s, .S) file.
function(zprx_ppc_object out source)
  cmake_parse_arguments(ARG "" "" "CFLAGS" ${ARGN})
  get_filename_component(name ${source} NAME)
  get_filename_component(abs ${source} ABSOLUTE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/ppc/${name}.o)
  if(name MATCHES "\\.s$")
    set(cmd ${ZPRX_PPC_AS} -mgekko -mregnames -o ${obj} ${abs})
  else()
    set(cmd ${ZPRX_PPC_GCC} ${ZPRX_PPC_CFLAGS} ${ARG_CFLAGS} -c ${abs} -o ${obj})
  endif()
  add_custom_command(OUTPUT ${obj} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/ppc
                     COMMAND ${cmd} DEPENDS ${abs} VERBATIM)
  set(${out} ${obj} PARENT_SCOPE)
endfunction()

# zprx_add_guest_dol(<name> SOURCES <files>... [CFLAGS ...]): links the objects at
# 0x80003100 with the start routine into <name>.elf and converts it to <name>.dol.
# Sets <name>_DOL and <name>_ELF in the caller's scope and adds target <name>.
function(zprx_add_guest_dol name)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS" ${ARGN})
  zprx_ppc_object(crt0 ${PROJECT_SOURCE_DIR}/tools/ppc/crt0.S)
  set(objs ${crt0})
  foreach(src ${ARG_SOURCES})
    zprx_ppc_object(o ${src} CFLAGS ${ARG_CFLAGS})
    list(APPEND objs ${o})
  endforeach()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(dol ${CMAKE_CURRENT_BINARY_DIR}/${name}.dol)
  add_custom_command(OUTPUT ${elf} ${dol}
    COMMAND ${ZPRX_PPC_LD} --no-warn-rwx-segments -T ${ZPRX_PPC_LDSCRIPT} -o ${elf} ${objs}
    COMMAND elf2dol ${elf} ${dol}
    DEPENDS ${objs} ${ZPRX_PPC_LDSCRIPT} elf2dol VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${dol})
  set(${name}_DOL ${dol} PARENT_SCOPE)
  set(${name}_ELF ${elf} PARENT_SCOPE)
endfunction()
