# The float functions as a mod compiles them, built by i686-w64-mingw32-gcc for the x87 and
# for SSE2 and flattened at 0x10001000 (the image's first section), with their symbols; each
# run natively and under qemu-i386 by fp_call_runner (gcc -m32), whose outputs the
# interpreter's test compares against.
set(fp_dir ${CMAKE_CURRENT_SOURCE_DIR}/fp)
set(fp_out ${CMAKE_CURRENT_BINARY_DIR}/fp)
set(fp_cflags -O2 -ffreestanding -fno-math-errno -fno-asynchronous-unwind-tables -march=pentium4)
set(fp_base 10001000)

set(fp_runner ${fp_out}/fp_call_runner)
add_custom_command(OUTPUT ${fp_runner}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fp_out}
  COMMAND ${ZPRX_GCC_M32} -m32 -O2 -static -I ${fp_dir} ${fp_dir}/fp_call_runner.c ${fp_dir}/fp_calls.c -o ${fp_runner}
  DEPENDS ${fp_dir}/fp_call_runner.c ${fp_dir}/fp_calls.c ${fp_dir}/fp_calls.h VERBATIM)

set(fp_outputs)
foreach(build x87 sse2)
  if(build STREQUAL x87)
    set(fpmath -mfpmath=387)
  else()
    set(fpmath -msse2 -mfpmath=sse)
  endif()
  set(img ${fp_out}/fp_${build})
  # fmod is expanded inline (the fprem loop) only where the compiler may assume finite values.
  add_custom_command(OUTPUT ${img}.exe ${img}.bin ${img}.syms
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fp_out}
    COMMAND ${ZPRX_MINGW32_GCC} ${fp_cflags} ${fpmath} -c ${fp_dir}/fp_funcs.c -o ${img}_funcs.o
    COMMAND ${ZPRX_MINGW32_GCC} ${fp_cflags} ${fpmath} -ffinite-math-only -c ${fp_dir}/fp_fmod.c -o ${img}_fmod.o
    COMMAND ${ZPRX_MINGW32_GCC} -nostdlib -Wl,--image-base=0x10000000 -Wl,-e,0 ${img}_funcs.o ${img}_fmod.o -o ${img}.exe
    COMMAND ${ZPRX_MINGW32_OBJCOPY} -O binary ${img}.exe ${img}.bin
    COMMAND sh -c "\"$0\" \"$1\" >\"$2\"" ${ZPRX_MINGW32_NM} ${img}.exe ${img}.syms
    DEPENDS ${fp_dir}/fp_funcs.c ${fp_dir}/fp_fmod.c VERBATIM)
  add_custom_command(OUTPUT ${img}.native ${img}.qemu
    COMMAND sh -c "\"$0\" \"$1\" ${fp_base} \"$2\" >\"$3\" && \"$5\" \"$0\" \"$1\" ${fp_base} \"$2\" >\"$4\""
            ${fp_runner} ${img}.bin ${img}.syms ${img}.native ${img}.qemu ${ZPRX_QEMU_I386}
    DEPENDS ${fp_runner} ${img}.bin ${img}.syms VERBATIM)
  list(APPEND fp_outputs ${img}.native ${img}.qemu)
endforeach()

# The floating-point case image, run by the differential runner natively and under qemu-i386.
set(fp_cases ${fp_out}/fp_cases)
add_custom_command(OUTPUT ${fp_cases}.s ${fp_cases}.txt
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/x86/make_fp_cases.py ${fp_cases}.s ${fp_cases}.txt
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/x86/make_fp_cases.py VERBATIM)
add_custom_command(OUTPUT ${fp_cases}.bin
  COMMAND ${ZPRX_X86_AS} --32 -o ${fp_cases}.o ${fp_cases}.s
  COMMAND ${ZPRX_X86_LD} -m elf_i386 -Ttext=0x30000000 -e _start -o ${fp_cases}.elf ${fp_cases}.o
  COMMAND ${ZPRX_X86_OBJCOPY} -O binary ${fp_cases}.elf ${fp_cases}.bin
  DEPENDS ${fp_cases}.s COMMENT "x86 floating-point differential cases" VERBATIM)
add_custom_command(OUTPUT ${fp_cases}.native ${fp_cases}.qemu
  COMMAND ${ZPRX_X86_RUNNER} cases ${fp_cases}.bin ${fp_cases}.native
  COMMAND ${ZPRX_QEMU_I386} ${ZPRX_X86_RUNNER} cases ${fp_cases}.bin ${fp_cases}.qemu
  DEPENDS x86_runner ${ZPRX_X86_RUNNER} ${fp_cases}.bin VERBATIM)
list(APPEND fp_outputs ${fp_cases}.txt ${fp_cases}.native ${fp_cases}.qemu)
add_custom_target(modhost_fp_fixtures ALL DEPENDS ${fp_outputs})

zprx_gtest(modhost_fp_tests modhost
  SOURCES fp_edge_test.cpp fp_calls_test.cpp fp_differential_test.cpp ${fp_dir}/fp_calls.c
  LIBS modhost_standin zprx_modhost)
target_include_directories(modhost_fp_tests PRIVATE ${fp_dir})
add_dependencies(modhost_fp_tests modhost_fp_fixtures)
target_compile_definitions(modhost_fp_tests PRIVATE MODHOST_FP_FIXTURES="${fp_out}")
