# The interpreter, code patches, patch hooks, overrides and the host arena, run on PowerPC
# fixtures assembled here; the differential test against qemu-ppc -cpu 750.
zprx_ppc_object(interp_fixtures_obj ${PROJECT_SOURCE_DIR}/tests/guest/interp/interp_fixtures.s)
set(interp_fixtures_elf ${CMAKE_CURRENT_BINARY_DIR}/interp_fixtures.elf)
add_custom_command(OUTPUT ${interp_fixtures_elf}
  COMMAND ${ZPRX_PPC_LD} --no-warn-rwx-segments -T ${ZPRX_PPC_LDSCRIPT} -o ${interp_fixtures_elf} ${interp_fixtures_obj}
  DEPENDS ${interp_fixtures_obj} ${ZPRX_PPC_LDSCRIPT} VERBATIM)
add_custom_target(interp_fixtures DEPENDS ${interp_fixtures_elf})

zprx_gtest(interp_test runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interp_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/interp_branch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/interp_insn_test.cpp ${CMAKE_CURRENT_LIST_DIR}/interp_fp_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/interp_patch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/interp_select_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/interp_arena_test.cpp ${CMAKE_CURRENT_LIST_DIR}/interp_bench_test.cpp
  LIBS zprx_core zprx_fixture)
add_dependencies(interp_test interp_fixtures)
target_compile_definitions(interp_test PRIVATE INTERP_FIXTURES_ELF="${interp_fixtures_elf}"
  PAIRED_SINGLES_TSV="${PROJECT_SOURCE_DIR}/tests/data/paired-singles.tsv")

zprx_gtest(interp_qemu_test runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/interp_qemu_test.cpp LIBS zprx_core)
target_compile_definitions(interp_qemu_test PRIVATE ZPRX_PPC_AS="${ZPRX_PPC_AS}" ZPRX_PPC_LD="${ZPRX_PPC_LD}"
  ZPRX_QEMU_PPC="$<$<BOOL:${ZPRX_QEMU_PPC}>:${ZPRX_QEMU_PPC}>")
