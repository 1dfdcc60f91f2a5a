# Instruction-level differential test: diff_gen writes batches of one-instruction cases from a
# fixed seed; each batch runs translated in zprx and under qemu-ppc (twin.cmake compares them;
# this file is included before it). ZPRX_DIFF_CASES raises the count; the first batch is the
# same whatever the count.
set(ZPRX_DIFF_CASES 3000 CACHE STRING "Cases of the instruction-level differential test")
set(ZPRX_DIFF_SEED 0x5EED1234 CACHE STRING "Seed of the instruction-level differential test")
set(diff_src ${CMAKE_CURRENT_LIST_DIR}/diff)
set(diff_batch 3000)
add_executable(diff_gen ${diff_src}/diff_gen.cpp)
zprx_warnings(diff_gen)
math(EXPR diff_last "(${ZPRX_DIFF_CASES} + ${diff_batch} - 1) / ${diff_batch} - 1")
foreach(batch RANGE ${diff_last})
  math(EXPR first "${batch} * ${diff_batch}")
  math(EXPR count "${ZPRX_DIFF_CASES} - ${first}")
  if(count GREATER diff_batch)
    set(count ${diff_batch})
  endif()
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/diff_cases_${batch}.s)
  add_custom_command(OUTPUT ${asm}
    COMMAND diff_gen ${ZPRX_DIFF_SEED} ${first} ${count} ${asm} ${CMAKE_CURRENT_BINARY_DIR}/diff_exclusions.txt
    DEPENDS diff_gen COMMENT "Generating differential cases ${first} to ${first}+${count}" VERBATIM)
  zprx_add_twin_program(e2e_diff_${batch} SOURCES ${diff_src}/diff_driver.c ${diff_src}/diff_run.s ${asm})
  list(APPEND E2E_PROGRAMS e2e_diff_${batch})
endforeach()
