# Emission of the generated source set: function and block texts, branches, the shared texts.
zprx_gtest(emit_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emit_branch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_function_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/emit_sources_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/emit_register_locals_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_leaf_calls_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/emit_gqr_versions_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_stack_slots_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/emit_fast_calls_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_frame_runs_test.cpp
  LIBS zprrc)

# A hand-made program's whole source set, written by the command line's emission mode and
# built into a module with the launcher's flags.
zprx_gtest(emit_build_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emit_build_test.cpp ${PROJECT_SOURCE_DIR}/tools/zprrc/emit_command.cpp
  LIBS zprrc zprx_interface_texts)
target_include_directories(emit_build_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/zprrc)
target_compile_definitions(emit_build_test PRIVATE
  ZPRX_CLANG="${ZPRX_CLANG}" ZPRX_LLVM_NM="${ZPRX_LLVM_NM}" ZPRX_BUILD_MODULE="$<TARGET_FILE:zprx-build-module>")
add_dependencies(emit_build_test zprx-build-module)

# The command line on compiled programs: loadProgram, the source set with the interface
# texts, and the module built from that folder as it stands. The switch program has a
# jump table in hand-written assembly, and its names make every named function a hooked
# one; the REL program's module calls main.dol and switches on a relocated jump table.
# Arguments: output folder, zprrc, zprx-build-module, a text some generated unit must hold,
# then zprrc's own arguments (the script holds no semicolon, which would split it as a
# CMake list).
set(emit_module_script [[
set -e
out=$1
zprrc=$2
build=$3
expect=$4
shift 4
rm -rf "$out"
"$zprrc" "$@" --out "$out"
"$build" -o "$out/zprx_game.so" -I "$out" -I "$out/runtime" "$out"/*.cpp
test -s "$out/zprx_game.so"
grep -qF "$expect" "$out"/*.cpp
]])
set(emit_switch_names ${CMAKE_CURRENT_BINARY_DIR}/emit_switch_names.txt)
add_custom_command(OUTPUT ${emit_switch_names}
  COMMAND mknames --library os ${e2e_switch_ELF} ${emit_switch_names}
  DEPENDS mknames e2e_switch VERBATIM)
add_custom_target(emit_fixtures ALL DEPENDS ${emit_switch_names})

add_test(NAME zprrc_out_builds_module
  COMMAND sh -c ${emit_module_script} sh ${CMAKE_CURRENT_BINARY_DIR}/emit_switch_module
          $<TARGET_FILE:zprrc_cli> $<TARGET_FILE:zprx-build-module> "if (true) { switch (c.ctr) {"
          ${e2e_switch_DOL} --names ${emit_switch_names})
set_tests_properties(zprrc_out_builds_module PROPERTIES LABELS zprrc
  PASS_REGULAR_EXPRESSION "zprrc: 27 files, [1-9][0-9]* functions")

add_test(NAME zprrc_out_builds_rel_module
  COMMAND sh -c ${emit_module_script} sh ${CMAKE_CURRENT_BINARY_DIR}/emit_rel_module
          $<TARGET_FILE:zprrc_cli> $<TARGET_FILE:zprx-build-module> "switch ((c.ctr - g_relBase[1]["
          ${ANALYSIS_HOST_DOL} ${ANALYSIS_REL} --names ${ANALYSIS_HOST_NAMES})
set_tests_properties(zprrc_out_builds_rel_module PROPERTIES LABELS zprrc
  PASS_REGULAR_EXPRESSION "zprrc: 30 files, [1-9][0-9]* functions")
