# Writes a C++ unit that carries the game-module interface texts as raw string literals.
# cmake -DROOT=<repository> -DOUT=<file.cpp> -P embed_texts.cmake
# Each pair is the path the text takes in a module's build folder and its source file.
set(texts
  "runtime/ctx.h" "include/runtime/ctx.h"
  "runtime/modules.h" "include/runtime/modules.h"
  "runtime/abi.h" "include/runtime/abi.h"
  "glue.cpp" "src/runtime/module/glue.cpp")
set(delimiter "zprx_text")

set(body "")
set(count 0)
list(LENGTH texts n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET texts ${i} path)
  list(GET texts ${j} source)
  file(READ "${ROOT}/${source}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${source} contains the raw string delimiter ${delimiter}")
  endif()
  string(APPEND body "    {\"${path}\", R\"${delimiter}(${text})${delimiter}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()

file(WRITE "${OUT}.tmp"
  "// Generated at build time from the interface headers and the module glue.\n"
  "#include \"interface_texts.h\"\n"
  "namespace zprrctool {\n"
  "extern const InterfaceText kInterfaceTexts[] = {\n"
  "${body}"
  "};\n"
  "extern const std::size_t kInterfaceTextCount = ${count};\n"
  "}  // namespace zprrctool\n")
# Only a changed text touches the unit, so unrelated builds do not recompile it.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
