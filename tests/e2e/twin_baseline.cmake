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
  zprx_e2e_twin_test(NAME e2e.baseline.${prog} DIR ${dir} PROG ${prog})
endforeach()
zprx_e2e_paired_tests(PREFIX e2e.baseline. SUBDIR baseline MODULE_ARGS BASELINE)
