# Console test programs from C or assembly, built with Debian's PowerPC cross toolchain.
set(ZPRX_PPC_CFLAGS -mcpu=750 -O2 -fno-pic -fno-pie -msdata=none -G0 -ffreestanding -fno-builtin
    -fno-asynchronous-unwind-tables -fno-jump-tables)
set(ZPRX_PPC_LDSCRIPT ${PROJECT_SOURCE_DIR}/tools/ppc/dol.ld)

# zprx_ppc_object(<out-var> <source> [CFLAGS ...]): compiles one C (.c) or assembly (.s, .S)
# file. A source is compiled once per folder; asking again with other flags is an error.
function(zprx_ppc_object out source)
  cmake_parse_arguments(ARG "" "" "CFLAGS" ${ARGN})
  get_filename_component(name ${source} NAME)
  get_filename_component(abs ${source} ABSOLUTE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/ppc/${name}.o)
  set(${out} ${obj} PARENT_SCOPE)
  string(MAKE_C_IDENTIFIER "ZPRX_PPC_OBJ_${name}" key)
  get_directory_property(seen ${key})
  if(DEFINED seen AND NOT seen STREQUAL "")
    if(NOT seen STREQUAL "${abs}|${ARG_CFLAGS}")
      message(FATAL_ERROR "${name} is compiled twice in ${CMAKE_CURRENT_SOURCE_DIR} from other sources or flags")
    endif()
    return()
  endif()
  set_directory_properties(PROPERTIES ${key} "${abs}|${ARG_CFLAGS}")
  if(name MATCHES "\\.s$")
    # Included files are found beside the source and listed for the rebuild as headers are.
    get_filename_component(srcdir ${abs} DIRECTORY)
    set(cmd ${ZPRX_PPC_AS} -mgekko -mregnames -I ${srcdir} --MD ${obj}.d -o ${obj} ${abs})
    set(depfile DEPFILE ${obj}.d)
  else()
    # The compiler lists the headers it read, so editing one rebuilds the object.
    set(cmd ${ZPRX_PPC_GCC} ${ZPRX_PPC_CFLAGS} ${ARG_CFLAGS} -MD -MF ${obj}.d -c ${abs} -o ${obj})
    set(depfile DEPFILE ${obj}.d)
  endif()
  add_custom_command(OUTPUT ${obj} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/ppc
                     COMMAND ${cmd} DEPENDS ${abs} ${depfile} VERBATIM)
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

# Start routines, SDK stand-ins and library routines of the twin builds. support_lib is the
# same in both builds and is linked after the program's own objects.
function(zprx_twin_support zprx_out qemu_out)
  set(dir ${PROJECT_SOURCE_DIR}/tests/guest/support)
  foreach(src support_lib.c start_zprx_sdk.c start_qemu.S start_qemu_sdk.c)
    zprx_ppc_object(${src} ${dir}/${src})
  endforeach()
  zprx_ppc_object(crt0 ${PROJECT_SOURCE_DIR}/tools/ppc/crt0.S)
  set(${zprx_out} ${support_lib.c} ${crt0} ${start_zprx_sdk.c} PARENT_SCOPE)
  set(${qemu_out} ${support_lib.c} ${start_qemu.S} ${start_qemu_sdk.c} PARENT_SCOPE)
endfunction()

# zprx_add_twin_program(<name> SOURCES <files>... [OBJECTS <objects>...] [CFLAGS ...]): one program linked twice
# with the same objects: <name>.elf/<name>.dol boot in the runtime, <name>.qemu runs under
# qemu-ppc as a static Linux program. Both print through OSReport.
# Sets <name>_DOL, <name>_ELF and <name>_QEMU in the caller's scope.
function(zprx_add_twin_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;OBJECTS;CFLAGS" ${ARGN})
  zprx_twin_support(zprx_support qemu_support)
  set(objs ${ARG_OBJECTS})
  foreach(src ${ARG_SOURCES})
    zprx_ppc_object(o ${src} CFLAGS ${ARG_CFLAGS})
    list(APPEND objs ${o})
  endforeach()
  set(ld ${PROJECT_SOURCE_DIR}/tools/ppc/twin.ld)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${base}.elf ${base}.dol ${base}.qemu
    COMMAND ${ZPRX_PPC_LD} --no-warn-rwx-segments -T ${ld} -o ${base}.elf ${objs} ${zprx_support}
    COMMAND elf2dol ${base}.elf ${base}.dol
    COMMAND ${ZPRX_PPC_LD} --no-warn-rwx-segments -T ${ld} -o ${base}.qemu ${objs} ${qemu_support}
    DEPENDS ${objs} ${zprx_support} ${qemu_support} ${ld} elf2dol VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${base}.dol ${base}.qemu)
  set(${name}_DOL ${base}.dol PARENT_SCOPE)
  set(${name}_ELF ${base}.elf PARENT_SCOPE)
  set(${name}_QEMU ${base}.qemu PARENT_SCOPE)
endfunction()
