# zprx_add_game_module(<target> OUTPUT <path.so> SOURCES <cpp>...)
# Builds a game module the way the launcher does (zprx-build-module shares its flags),
# with the module glue added to the sources.
function(zprx_add_game_module target)
  cmake_parse_arguments(ARG "" "OUTPUT;OPT" "SOURCES" ${ARGN})
  if(NOT ARG_OPT)
    set(ARG_OPT 2)
  endif()
  set(glue ${PROJECT_SOURCE_DIR}/src/runtime/module/glue.cpp)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/include/runtime/*.h)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND zprx-build-module -o ${ARG_OUTPUT} -I ${PROJECT_SOURCE_DIR}/include -I ${PROJECT_SOURCE_DIR}/include/runtime -O ${ARG_OPT}
            ${glue} ${ARG_SOURCES}
    DEPENDS zprx-build-module ${glue} ${headers} ${ARG_SOURCES}
    COMMENT "Building game module ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
