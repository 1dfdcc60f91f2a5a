# Programs whose translated code depends most on the processor's instruction sets (floating
# point with its fused multiply-adds and single rounding, paired singles, and random C
# programs) once more built for any x86-64 processor, as the launcher builds on one without
# x86-64 level 3: they must print what they print natively under qemu-ppc, or their expected
# texts. Included after twin.cmake, so every program exists.
set(baseline_programs e2e_fp_arith e2e_fp_convert e2e_fp_compare)
list(SUBLIST ZPRX_CSMITH_SEEDS 0 2 baseline_seeds)
foreach(seed ${baseline_seeds})
  list(APPEND baseline_programs e2e_csmith_${seed})
endforeach()
foreach(prog ${baseline_programs})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/baseline/${prog})
  zprx_add_recompiled_module(${prog}_baseline_module DIR ${dir} DOL ${${prog}_DOL} ELF ${${prog}_ELF} BASELINE)
  add_test(NAME e2e.baseline.${prog}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${prog}_DOL} -DQEMU_PPC=${ZPRX_QEMU_PPC}
            -DQEMU_ELF=${${prog}_QEMU} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_twin.cmake
    WORKING_DIRECTORY ${dir})
  set_tests_properties(e2e.baseline.${prog} PROPERTIES LABELS e2e)
endforeach()

foreach(pair "e2e_fp_ps_rows;${ps_expected}" "e2e_fp_ps_examples;${fp_dir}/ps_examples.expected")
  list(GET pair 0 name)
  list(GET pair 1 expected)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/baseline/${name})
  set(dol ${CMAKE_CURRENT_BINARY_DIR}/${name}.dol)
  zprx_add_recompiled_module(${name}_baseline_module DIR ${dir} DOL ${dol}
                             ELF ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf BASELINE)
  add_test(NAME e2e.baseline.${name}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${dol} -DEXPECTED=${expected}
            -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_expected.cmake
    WORKING_DIRECTORY ${dir})
  set_tests_properties(e2e.baseline.${name} PROPERTIES LABELS e2e)
endforeach()
