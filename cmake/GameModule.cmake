# zprx_add_game_module(<target> OUTPUT <path.so> [OPT <level>] SOURCES <cpp>...)
# Builds a game module the way the launcher does (zprx-build-module shares its flags, OPT
# replaces its optimization level), with the module glue added to the sources.
function(zprx_add_game_module target)
  cmake_parse_arguments(ARG "" "OUTPUT;OPT" "SOURCES" ${ARGN})
  set(opt_args)
  if(DEFINED ARG_OPT)
    set(opt_args -O ${ARG_OPT})
  endif()
  set(glue ${PROJECT_SOURCE_DIR}/src/runtime/module/glue.cpp)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/include/runtime/*.h)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND zprx-build-module -o ${ARG_OUTPUT} -I ${PROJECT_SOURCE_DIR}/include -I ${PROJECT_SOURCE_DIR}/include/runtime ${opt_args}
            ${glue} ${ARG_SOURCES}
    DEPENDS zprx-build-module ${glue} ${headers} ${ARG_SOURCES}
    COMMENT "Building game module ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

# zprx_add_recompiled_module(<target> DIR <folder> DOL <main.dol> ELF <program.elf> [RELS <rel>...]
#                            [ZPRRC_ARGS <zprrc option>...] [BASELINE])
# Recompiles a test program the way the launcher's build does: names.txt from the program's
# symbols, the source set written by zprrc into <folder>/src, the module compiled from that
# folder as it stands, and a copy of zprx beside it (the runtime loads the module found
# beside its own program file). BASELINE builds it for any x86-64 processor, as the launcher does
# on one without x86-64 level 3.
function(zprx_add_recompiled_module target)
  cmake_parse_arguments(ARG "BASELINE" "DIR;DOL;ELF;OPT" "RELS;ZPRRC_ARGS" ${ARGN})
  set(build_args)
  if(ARG_BASELINE)
    set(build_args --baseline)
  endif()
  set(opt_args)
  if(DEFINED ARG_OPT)
    set(opt_args -O ${ARG_OPT})
  endif()
  set(src ${ARG_DIR}/src)
  add_custom_command(OUTPUT ${ARG_DIR}/src.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${src}
    COMMAND mknames ${ARG_ELF} ${ARG_DIR}/names.txt
    COMMAND zprrc_cli ${ARG_DOL} ${ARG_RELS} --names ${ARG_DIR}/names.txt --out ${src} ${ARG_ZPRRC_ARGS}
            > ${ARG_DIR}/zprrc.log
    COMMAND ${CMAKE_COMMAND} -E touch ${ARG_DIR}/src.stamp
    DEPENDS zprrc_cli mknames ${ARG_DOL} ${ARG_ELF} ${ARG_RELS}
    COMMENT "Recompiling ${ARG_DOL}")
  add_custom_command(OUTPUT ${ARG_DIR}/zprx_game.so
    COMMAND zprx-build-module -o ${ARG_DIR}/zprx_game.so -j 4 ${opt_args} ${build_args} --dir ${src}
    DEPENDS ${ARG_DIR}/src.stamp zprx-build-module
    COMMENT "Building game module ${ARG_DIR}/zprx_game.so")
  # The runtime beside its module, as a hard link: a copy per module fills the disk.
  add_custom_command(OUTPUT ${ARG_DIR}/zprx
    COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:zprx> ${ARG_DIR}/zprx
    DEPENDS zprx)
  add_custom_target(${target} ALL DEPENDS ${ARG_DIR}/zprx_game.so ${ARG_DIR}/zprx)
endfunction()
