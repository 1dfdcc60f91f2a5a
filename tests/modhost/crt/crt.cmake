# Controlled mods of the C runtime, with the UCRT's names through import libraries. The oracle
# is built twice from one source: as a mod and natively with gcc -m32 against glibc, whose
# output, made once per build with TZ=UTC, is what the mod's lines are held to. The forms mod
# calls the compiler helpers as compiled code does; the files and save mods keep save files
# through the C runtime and through kernel32.
find_program(ZPRX_GCC12 NAMES gcc-12 REQUIRED)
set(src ${CMAKE_CURRENT_SOURCE_DIR}/crt)
set(MODHOST_CRT_MODS ${CMAKE_CURRENT_BINARY_DIR}/crt)
set(dir ${MODHOST_CRT_MODS})
file(MAKE_DIRECTORY ${dir})

foreach(lib ucrt kernel32 forms files save save_kernel32)
  add_custom_command(OUTPUT ${dir}/lib${lib}.a
    COMMAND ${ZPRX_MINGW32_DLLTOOL} -k -d ${src}/${lib}.def -l ${dir}/lib${lib}.a
    DEPENDS ${src}/${lib}.def VERBATIM)
endforeach()
set(oracle_libs ${dir}/libucrt.a ${dir}/libkernel32.a)

set(flags -O1 -fno-builtin -std=c11 -Wall)
add_custom_command(OUTPUT ${dir}/oracle.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${flags} -D_UCRT -D__USE_MINGW_ANSI_STDIO=0 -D_CTYPE_DISABLE_MACROS
          -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12 -o ${dir}/oracle.dll
          ${src}/oracle.c ${src}/oracle_mod.c ${oracle_libs} -lgcc
  DEPENDS ${src}/oracle.c ${src}/oracle_mod.c ${oracle_libs} VERBATIM)
add_custom_command(OUTPUT ${dir}/oracle_native.txt
  COMMAND ${ZPRX_GCC12} -m32 ${flags} -D_DEFAULT_SOURCE -o ${dir}/oracle_native ${src}/oracle.c ${src}/oracle_main.c -lm
  COMMAND sh -c "TZ=UTC \"$0\" >\"$1\"" ${dir}/oracle_native ${dir}/oracle_native.txt
  DEPENDS ${src}/oracle.c ${src}/oracle_main.c VERBATIM)
add_custom_command(OUTPUT ${dir}/forms.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${flags} -msse2 -D_UCRT -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12
          -o ${dir}/forms.dll ${src}/forms.c ${dir}/libforms.a -lgcc
  DEPENDS ${src}/forms.c ${dir}/libforms.a VERBATIM)
add_custom_command(OUTPUT ${dir}/files_mod.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${flags} -D_UCRT -D__USE_MINGW_ANSI_STDIO=0 -shared -nostdlib -nostartfiles
          -Wl,-e,_DllMain@12 -o ${dir}/files_mod.dll ${src}/files_mod.c ${dir}/libfiles.a ${dir}/libkernel32.a -lgcc
  DEPENDS ${src}/files_mod.c ${dir}/libfiles.a ${dir}/libkernel32.a VERBATIM)
add_custom_command(OUTPUT ${dir}/save_mod.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${flags} -D_UCRT -D__USE_MINGW_ANSI_STDIO=0 -shared -nostdlib -nostartfiles
          -Wl,-e,_DllMain@12 -o ${dir}/save_mod.dll ${src}/save_mod.c ${dir}/libsave.a ${dir}/libsave_kernel32.a -lgcc
  DEPENDS ${src}/save_mod.c ${dir}/libsave.a ${dir}/libsave_kernel32.a VERBATIM)
add_custom_target(modhost_crt_mods ALL
  DEPENDS ${dir}/oracle.dll ${dir}/oracle_native.txt ${dir}/forms.dll ${dir}/files_mod.dll ${dir}/save_mod.dll)
