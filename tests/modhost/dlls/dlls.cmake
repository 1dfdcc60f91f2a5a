# Controlled test mods: 32-bit PE DLLs without a C runtime, built from mod.c with import
# libraries made from .def files.
find_program(ZPRX_MINGW32_GCC NAMES i686-w64-mingw32-gcc REQUIRED)
find_program(ZPRX_MINGW32_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
find_program(ZPRX_MINGW32_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)

set(src ${CMAKE_CURRENT_SOURCE_DIR}/dlls)
set(MODHOST_DLLS ${CMAKE_CURRENT_BINARY_DIR}/dlls)
set(dir ${MODHOST_DLLS})
file(MAKE_DIRECTORY ${dir})

set(import_libs)
foreach(lib kernel32 msvcrt x)
  add_custom_command(OUTPUT ${dir}/lib${lib}.a
    COMMAND ${ZPRX_MINGW32_DLLTOOL} -k -d ${src}/${lib}.def -l ${dir}/lib${lib}.a
    DEPENDS ${src}/${lib}.def VERBATIM)
  list(APPEND import_libs ${dir}/lib${lib}.a)
endforeach()

set(link -O2 -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12 -Wl,--image-base,0x10000000)
set(dlls)
# name, then the defines of its build
foreach(variant "mod;-DTLS" "second;-DTLS" "failing;-DTLS;-DFAIL_MAIN")
  list(POP_FRONT variant name)
  add_custom_command(OUTPUT ${dir}/${name}.dll
    COMMAND ${ZPRX_MINGW32_GCC} ${link} ${variant} -o ${dir}/${name}.dll ${src}/mod.c ${import_libs}
    DEPENDS ${src}/mod.c ${import_libs} VERBATIM)
  list(APPEND dlls ${dir}/${name}.dll)
endforeach()
add_custom_command(OUTPUT ${dir}/norelocs.dll
  COMMAND ${ZPRX_MINGW32_OBJCOPY} -R .reloc ${dir}/mod.dll ${dir}/norelocs.dll
  DEPENDS ${dir}/mod.dll VERBATIM)
add_custom_command(OUTPUT ${dir}/at400000.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${link} -Wl,--image-base,0x400000 -o ${dir}/at400000.dll ${src}/mod.c ${import_libs}
  DEPENDS ${src}/mod.c ${import_libs} VERBATIM)
add_custom_command(OUTPUT ${dir}/threads.dll
  COMMAND ${ZPRX_MINGW32_GCC} ${link} -o ${dir}/threads.dll ${src}/threads.c ${import_libs}
  DEPENDS ${src}/threads.c ${import_libs} VERBATIM)
list(APPEND dlls ${dir}/norelocs.dll ${dir}/at400000.dll ${dir}/threads.dll)
add_custom_target(modhost_dlls ALL DEPENDS ${dlls})
set(MODHOST_DLL_FILES ${dlls})
