# The decoder against objdump: the instruction corpus assembled by as --32, the float
# functions compiled by gcc -m32 and i686-w64-mingw32-gcc (fp.cmake's images) in both
# floating-point builds, and two whole images with their start-up code. Each is
# disassembled once at build time.
set(decode_dir ${CMAKE_CURRENT_BINARY_DIR}/decode)
set(decode_listings)

# zprx_x86_listing(<name> <command>... DEPENDS <files>...): runs the command to make
# <name>.bin, then objdump makes <name>.dis.
function(zprx_x86_listing name)
  cmake_parse_arguments(ARG "" "" "COMMAND;DEPENDS" ${ARGN})
  set(out ${decode_dir}/${name})
  add_custom_command(OUTPUT ${out}.bin ${out}.dis
    COMMAND ${CMAKE_COMMAND} -E make_directory ${decode_dir}
    COMMAND ${ARG_COMMAND}
    COMMAND sh -c "objdump -d -z -w --insn-width=16 \"$0\" >\"$1\"" ${out}.bin ${out}.dis
    DEPENDS ${ARG_DEPENDS} VERBATIM)
  set(decode_listings ${decode_listings} ${out}.dis PARENT_SCOPE)
endfunction()

zprx_x86_listing(corpus COMMAND ${ZPRX_X86_AS} --32 -o ${decode_dir}/corpus.bin ${CMAKE_CURRENT_SOURCE_DIR}/decode/corpus.s
                 DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/decode/corpus.s)
foreach(build x87 sse2)
  zprx_x86_listing(fp_mingw_${build} COMMAND ${CMAKE_COMMAND} -E copy ${fp_out}/fp_${build}.exe ${decode_dir}/fp_mingw_${build}.bin
                   DEPENDS ${fp_out}/fp_${build}.exe)
  if(build STREQUAL x87)
    set(fpmath -mfpmath=387)
  else()
    set(fpmath -msse2 -mfpmath=sse)
  endif()
  foreach(src fp_funcs fp_fmod)
    set(flags ${fp_cflags} ${fpmath})
    if(src STREQUAL fp_fmod)
      list(APPEND flags -ffinite-math-only)
    endif()
    zprx_x86_listing(${src}_gcc_${build}
      COMMAND ${ZPRX_GCC_M32} -m32 -fno-pic ${flags} -c ${fp_dir}/${src}.c -o ${decode_dir}/${src}_gcc_${build}.bin
      DEPENDS ${fp_dir}/${src}.c)
  endforeach()
endforeach()
set(image_sources ${fp_dir}/image_main.c ${fp_dir}/fp_funcs.c)
zprx_x86_listing(image_mingw
  COMMAND ${ZPRX_MINGW32_GCC} -O2 ${image_sources} -o ${decode_dir}/image_mingw.bin DEPENDS ${image_sources})
zprx_x86_listing(image_gcc
  COMMAND ${ZPRX_GCC_M32} -m32 -O2 -msse2 -mfpmath=sse ${image_sources} -o ${decode_dir}/image_gcc.bin -lm DEPENDS ${image_sources})
add_custom_target(x86_decode_listings DEPENDS ${decode_listings})

zprx_gtest(x86_decode_test modhost SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x86_decode_test.cpp LIBS zprx_x86_decode)
add_dependencies(x86_decode_test x86_decode_listings)
string(REPLACE ";" "," listings "${decode_listings}")
target_compile_definitions(x86_decode_test PRIVATE X86_LISTINGS="${listings}")
