# The interpreter against translated code: every end-to-end program runs once more with
# ZPR_INTERP=all, every function in the interpreter, and must print exactly what its
# translated run prints (the same qemu-ppc output or expected text its translated test
# compares with). Included after twin.cmake, so every program and its module exist.
set(interp_env ${CMAKE_COMMAND} -E env ZPR_INTERP=all)
foreach(prog ${E2E_PROGRAMS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${prog})
  add_test(NAME e2e.interp.${prog}
    COMMAND ${interp_env} ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${prog}_DOL} -DQEMU_PPC=${ZPRX_QEMU_PPC}
            -DQEMU_ELF=${${prog}_QEMU} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_twin.cmake
    WORKING_DIRECTORY ${dir})
endforeach()
add_test(NAME e2e.interp.e2e_rel
  COMMAND ${interp_env} ${CMAKE_COMMAND} -DZPRX=${rel_bin}/run/zprx -DDOL=${e2e_rel_DOL} -DQEMU_PPC=${ZPRX_QEMU_PPC}
          -DQEMU_ELF=${e2e_rel_QEMU} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_twin.cmake
  WORKING_DIRECTORY ${rel_bin}/run)
# The paired-single programs, which qemu-ppc cannot run, against their expected texts.
foreach(pair "e2e_fp_ps_rows;${ps_expected}" "e2e_fp_ps_examples;${fp_dir}/ps_examples.expected")
  list(GET pair 0 name)
  list(GET pair 1 expected)
  # Their programs are made inside a function, so the file names are spelled out here.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_test(NAME e2e.interp.${name}
    COMMAND ${interp_env} ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${CMAKE_CURRENT_BINARY_DIR}/${name}.dol -DEXPECTED=${expected}
            -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_expected.cmake
    WORKING_DIRECTORY ${dir})
endforeach()
get_property(interp_tests DIRECTORY PROPERTY TESTS)
list(FILTER interp_tests INCLUDE REGEX "^e2e\\.interp\\.")
set_tests_properties(${interp_tests} PROPERTIES LABELS e2e)
