# Floating point end to end: C programs with double and single arithmetic, conversions,
# compares and selects, built twice and compared with qemu-ppc by twin.cmake (this file is
# included before it: the folder's parts are included in name order).
set(fp_dir ${PROJECT_SOURCE_DIR}/tests/guest/fp)
foreach(prog arith convert compare)
  zprx_add_twin_program(e2e_fp_${prog} SOURCES ${fp_dir}/fp_${prog}.c)
  list(APPEND E2E_PROGRAMS e2e_fp_${prog})
endforeach()

# Paired singles and quantized loads and stores run in the runtime only (qemu-ppc has none):
# their expected texts come from recorded console results and from worked examples.
# zprx_fp_runtime_test(<name> EXPECTED <file> SOURCES <files>...)
function(zprx_fp_runtime_test name)
  cmake_parse_arguments(ARG "" "EXPECTED" "SOURCES" ${ARGN})
  zprx_add_twin_program(${name} SOURCES ${ARG_SOURCES})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  zprx_add_recompiled_module(${name}_module DIR ${dir} DOL ${${name}_DOL} ELF ${${name}_ELF})
  add_test(NAME e2e.${name}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${name}_DOL} -DEXPECTED=${ARG_EXPECTED}
            -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_expected.cmake
    WORKING_DIRECTORY ${dir})
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e)
endfunction()

set(ps_tsv ${PROJECT_SOURCE_DIR}/tests/data/paired-singles.tsv)
set(ps_rows ${CMAKE_CURRENT_BINARY_DIR}/ps_rows_table.s)
set(ps_expected ${CMAKE_CURRENT_BINARY_DIR}/ps_rows_expected.txt)
add_custom_command(OUTPUT ${ps_rows} ${ps_expected}
  COMMAND ${CMAKE_COMMAND} -DTSV=${ps_tsv} -DASM=${ps_rows} -DEXPECTED=${ps_expected}
          -P ${CMAKE_CURRENT_LIST_DIR}/fp_scripts/ps_rows.cmake
  DEPENDS ${ps_tsv} ${CMAKE_CURRENT_LIST_DIR}/fp_scripts/ps_rows.cmake VERBATIM)
zprx_fp_runtime_test(e2e_fp_ps_rows EXPECTED ${ps_expected}
                     SOURCES ${fp_dir}/ps_rows.c ${fp_dir}/ps_ops.s ${ps_rows})
# Worked examples: merges, sums, ps_sel with -0.0 and NaN, quantized types with scales and
# clamps, W = 1, the update and indexed forms, GQRs set with mtspr (also by a call inside a loop
# of quantized loads), slot writes, fctiw, FPSCR, and a transform's loop of fused forms.
zprx_fp_runtime_test(e2e_fp_ps_examples EXPECTED ${fp_dir}/ps_examples.expected
                     SOURCES ${fp_dir}/ps_examples.c ${fp_dir}/ps_examples.s)
