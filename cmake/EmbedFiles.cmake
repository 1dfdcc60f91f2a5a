# zprx_embed_files(<target> HEADER <header> NAMESPACE <ns> TABLE <name> FILES <path> <source> ...)
# A static library whose one unit carries the files byte for byte as a table of
# {path, contents, length} rows named <ns>::<name> (with <name>Count), declared in <header>.
# The unit is regenerated whenever a file changes, and touched only when its bytes change.
set(ZPRX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: cmake -DOUT= -DHEADER= -DNAMESPACE= -DTABLE= -DFILES= -P EmbedFiles.cmake
  string(REPLACE "|" ";" FILES "${FILES}")
  set(data "")
  set(rows "")
  set(index 0)
  list(LENGTH FILES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET FILES ${i} path)
    list(GET FILES ${j} source)
    file(READ "${source}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR length "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # A final zero keeps the array non-empty for an empty file; it is not counted.
    string(APPEND data "const unsigned char kFile${index}[] = {${bytes}0};\n")
    string(APPEND rows "    {\"${path}\", reinterpret_cast<const char*>(kFile${index}), ${length}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE "${OUT}.tmp"
    "// Generated at build time: files carried byte for byte.\n"
    "#include \"${HEADER}\"\n"
    "namespace ${NAMESPACE} {\n"
    "namespace {\n${data}}  // namespace\n"
    "extern const EmbeddedFile ${TABLE}[] = {\n${rows}};\n"
    "extern const std::size_t ${TABLE}Count = ${index};\n"
    "}  // namespace ${NAMESPACE}\n")
  file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.tmp")
  return()
endif()

function(zprx_embed_files target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE;TABLE" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(sources "")
  list(LENGTH ARG_FILES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 1 ${last} 2)
    list(GET ARG_FILES ${i} source)
    list(APPEND sources ${source})
  endforeach()
  string(REPLACE ";" "|" files "${ARG_FILES}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DHEADER=${ARG_HEADER} -DNAMESPACE=${ARG_NAMESPACE} -DTABLE=${ARG_TABLE}
            "-DFILES=${files}" -P ${ZPRX_EMBED_SCRIPT}
    DEPENDS ${ZPRX_EMBED_SCRIPT} ${sources}
    COMMENT "Embedding ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
  zprx_warnings(${target})
endfunction()
