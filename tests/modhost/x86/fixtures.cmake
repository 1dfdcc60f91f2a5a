# Fixtures of the differential tests: the case image and the compiled kernels, each run
# natively by the x86 runner and under qemu-i386 once per build.
find_program(ZPRX_X86_AS NAMES as REQUIRED)
find_program(ZPRX_X86_LD NAMES ld REQUIRED)
find_program(ZPRX_X86_OBJCOPY NAMES objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(src ${CMAKE_CURRENT_SOURCE_DIR}/x86)
set(MODHOST_X86_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/x86)
set(dir ${MODHOST_X86_FIXTURES})
file(MAKE_DIRECTORY ${dir})

set(runner ${ZPRX_X86_RUNNER})

add_custom_command(OUTPUT ${dir}/cases.s ${dir}/cases.txt
  COMMAND ${Python3_EXECUTABLE} ${src}/make_cases.py ${dir}/cases.s ${dir}/cases.txt
  DEPENDS ${src}/make_cases.py VERBATIM)
add_custom_command(OUTPUT ${dir}/cases.bin
  COMMAND ${ZPRX_X86_AS} --32 -o ${dir}/cases.o ${dir}/cases.s
  COMMAND ${ZPRX_X86_LD} -m elf_i386 -Ttext=0x30000000 -e _start -o ${dir}/cases.elf ${dir}/cases.o
  COMMAND ${ZPRX_X86_OBJCOPY} -O binary ${dir}/cases.elf ${dir}/cases.bin
  DEPENDS ${dir}/cases.s COMMENT "x86 differential cases" VERBATIM)
add_custom_command(OUTPUT ${dir}/cases.native ${dir}/cases.qemu
  COMMAND ${runner} cases ${dir}/cases.bin ${dir}/cases.native
  COMMAND ${ZPRX_QEMU_I386} ${runner} cases ${dir}/cases.bin ${dir}/cases.qemu
  DEPENDS x86_runner ${runner} ${dir}/cases.bin VERBATIM)
set(fixtures ${dir}/cases.txt ${dir}/cases.native ${dir}/cases.qemu)

# bench/'s integer, CRC-table, sort and matrix kernels, small enough for a test, with the
# digests of the native and qemu-i386 runs in NAME.native and NAME.qemu.
set(MODHOST_KERNELS integer tables sort matrix)
set(kernel_sizes -DINTEGER_STEPS=200000u -DCOUNT=300 -DN=16 -DMATRIX_ROUNDS=8 -DTABLE_PASSES=4)
foreach(kernel ${MODHOST_KERNELS})
  set(base ${dir}/kernel_${kernel})
  zprx_x86_kernel(${kernel} ${base} ${kernel_sizes})
  add_custom_command(OUTPUT ${base}.native ${base}.qemu
    COMMAND sh -c "\"$0\" kernel \"$1\" $(cat \"$2\") >\"$3\" && \"$4\" \"$0\" kernel \"$1\" $(cat \"$2\") >\"$5\""
            ${runner} ${base}.bin ${base}.entry ${base}.native ${ZPRX_QEMU_I386} ${base}.qemu
    DEPENDS x86_runner ${runner} ${base}.bin ${base}.entry VERBATIM)
  list(APPEND fixtures ${base}.native ${base}.qemu)
endforeach()
add_custom_target(modhost_x86_fixtures ALL DEPENDS ${fixtures})
