# x86 programs for the mod host's interpreter: a runner that maps an image at its fixed
# address and runs it natively (gcc -m32; qemu-i386 runs it too), and bench/'s kernels built
# by mingw as freestanding PE images at a fixed base, flattened.
find_program(ZPRX_GCC_M32 NAMES gcc-12 REQUIRED)
find_program(ZPRX_QEMU_I386 NAMES qemu-i386 REQUIRED)
find_program(ZPRX_MINGW32_GCC NAMES i686-w64-mingw32-gcc REQUIRED)
find_program(ZPRX_MINGW32_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
find_program(ZPRX_MINGW32_NM NAMES i686-w64-mingw32-nm REQUIRED)

set(ZPRX_X86_RUNNER ${PROJECT_BINARY_DIR}/x86/runner)
add_custom_command(OUTPUT ${ZPRX_X86_RUNNER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/x86
  COMMAND ${ZPRX_GCC_M32} -m32 -static -O2 -Wall -o ${ZPRX_X86_RUNNER} ${PROJECT_SOURCE_DIR}/tests/modhost/x86/runner.c
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/modhost/x86/runner.c COMMENT "x86 runner (gcc -m32)" VERBATIM)
add_custom_target(x86_runner DEPENDS ${ZPRX_X86_RUNNER})

# zprx_x86_kernel(<kernel> <out> [-DNAME=value...]): bench/bench_<kernel>.c with the sizes
# given, as <out>.bin (loaded at 0x31001000) and <out>.entry ("31001000" and the entry).
function(zprx_x86_kernel kernel out)
  add_custom_command(OUTPUT ${out}.bin ${out}.entry
    COMMAND ${ZPRX_MINGW32_GCC} -O2 -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
            -fno-asynchronous-unwind-tables -nostdlib -DKERNEL_ENTRY=kernelEntry ${ARGN}
            -Wl,--image-base=0x31000000 -Wl,-e,_kernelEntry -o ${out}.exe ${PROJECT_SOURCE_DIR}/bench/bench_${kernel}.c
    COMMAND ${ZPRX_MINGW32_OBJCOPY} -O binary ${out}.exe ${out}.bin
    COMMAND sh -c "\"$0\" \"$1\" | awk '/ T _kernelEntry$/ { print \"31001000\", $1 }' >\"$2\"" ${ZPRX_MINGW32_NM} ${out}.exe ${out}.entry
    DEPENDS ${PROJECT_SOURCE_DIR}/bench/bench_${kernel}.c ${PROJECT_SOURCE_DIR}/bench/bench_main.h
    COMMENT "x86 kernel ${kernel} (mingw)" VERBATIM)
endfunction()
