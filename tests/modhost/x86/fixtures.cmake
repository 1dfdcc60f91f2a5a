# Fixtures of the differential tests: the case image and the compiled kernels, each run
# natively by a gcc -m32 runner and under qemu-i386 once per build.
find_program(ZPRX_GCC_M32 NAMES gcc-12 REQUIRED)
find_program(ZPRX_QEMU_I386 NAMES qemu-i386 REQUIRED)
find_program(ZPRX_X86_AS NAMES as REQUIRED)
find_program(ZPRX_X86_LD NAMES ld REQUIRED)
find_program(ZPRX_X86_OBJCOPY NAMES objcopy REQUIRED)
find_program(ZPRX_MINGW32_GCC NAMES i686-w64-mingw32-gcc REQUIRED)
find_program(ZPRX_MINGW32_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
find_program(ZPRX_MINGW32_NM NAMES i686-w64-mingw32-nm REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(src ${CMAKE_CURRENT_SOURCE_DIR}/x86)
set(MODHOST_X86_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/x86)
set(dir ${MODHOST_X86_FIXTURES})
file(MAKE_DIRECTORY ${dir})

set(runner ${dir}/runner)
add_custom_command(OUTPUT ${runner}
  COMMAND ${ZPRX_GCC_M32} -m32 -static -O2 -Wall -o ${runner} ${src}/runner.c
  DEPENDS ${src}/runner.c COMMENT "x86 runner (gcc -m32)" VERBATIM)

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
  DEPENDS ${runner} ${dir}/cases.bin VERBATIM)
set(fixtures ${dir}/cases.txt ${dir}/cases.native ${dir}/cases.qemu)

# bench/'s integer, CRC-table, sort and matrix kernels as freestanding PE images at a fixed
# base, flattened; NAME.entry holds the load address and the entry, NAME.native and NAME.qemu
# the digests. Sizes are small enough for a test.
set(MODHOST_KERNELS integer tables sort matrix)
set(kernel_sizes -DINTEGER_STEPS=200000u -DCOUNT=300 -DN=16 -DMATRIX_ROUNDS=8 -DTABLE_PASSES=4)
foreach(kernel ${MODHOST_KERNELS})
  set(base ${dir}/kernel_${kernel})
  add_custom_command(OUTPUT ${base}.bin ${base}.entry
    COMMAND ${ZPRX_MINGW32_GCC} -O2 -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
            -fno-asynchronous-unwind-tables -nostdlib -DKERNEL_ENTRY=kernelEntry ${kernel_sizes}
            -Wl,--image-base=0x31000000 -Wl,-e,_kernelEntry -o ${base}.exe ${PROJECT_SOURCE_DIR}/bench/bench_${kernel}.c
    COMMAND ${ZPRX_MINGW32_OBJCOPY} -O binary ${base}.exe ${base}.bin
    COMMAND sh -c "\"$0\" \"$1\" | awk '/ T _kernelEntry$/ { print \"31001000\", $1 }' >\"$2\"" ${ZPRX_MINGW32_NM} ${base}.exe ${base}.entry
    DEPENDS ${PROJECT_SOURCE_DIR}/bench/bench_${kernel}.c ${PROJECT_SOURCE_DIR}/bench/bench_main.h
    COMMENT "x86 kernel ${kernel} (mingw)" VERBATIM)
  add_custom_command(OUTPUT ${base}.native ${base}.qemu
    COMMAND sh -c "\"$0\" kernel \"$1\" $(cat \"$2\") >\"$3\" && \"$4\" \"$0\" kernel \"$1\" $(cat \"$2\") >\"$5\""
            ${runner} ${base}.bin ${base}.entry ${base}.native ${ZPRX_QEMU_I386} ${base}.qemu
    DEPENDS ${runner} ${base}.bin ${base}.entry VERBATIM)
  list(APPEND fixtures ${base}.native ${base}.qemu)
endforeach()
add_custom_target(modhost_x86_fixtures ALL DEPENDS ${fixtures})
