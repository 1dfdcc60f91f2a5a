# Instruction-level differential test: diff_gen writes batches of one-instruction cases from a
# fixed seed; each batch runs translated in zprx and under qemu-ppc (twin.cmake compares them;
# this file is included before it). ZPRX_DIFF_CASES raises the count; the first batch is the
# same whatever the count. The paired program (paired-single, quantized and FPSCR forms, which
# qemu-ppc cannot run) compares the translated run with the interpreter instead.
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

  set(name e2e_diff_paired_${batch})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/diff_paired_cases_${batch}.s)
  add_custom_command(OUTPUT ${asm}
    COMMAND diff_gen --paired ${ZPRX_DIFF_SEED} ${first} ${count} ${asm}
    DEPENDS diff_gen COMMENT "Generating paired differential cases ${first} to ${first}+${count}" VERBATIM)
  zprx_add_twin_program(${name} SOURCES ${diff_src}/diff_driver_paired.c ${diff_src}/diff_run_paired.s ${asm})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  zprx_add_recompiled_module(${name}_module DIR ${dir} DOL ${${name}_DOL} ELF ${${name}_ELF})
  add_test(NAME e2e.${name}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${name}_DOL}
            -P ${diff_src}/run_translated_interpreted.cmake
    WORKING_DIRECTORY ${dir})
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e)
endforeach()
