# Every end-to-end program once more without the speed stages (zprrc --no-register-locals
# --no-inline): translated code that reads and writes the context for every register, each
# function in its own file alone, must print exactly what the staged code prints. Included
# after twin.cmake, so every program exists.
set(plain_args ZPRRC_ARGS --no-register-locals --no-inline)
foreach(prog ${E2E_PROGRAMS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/plain/${prog})
  zprx_add_recompiled_module(${prog}_plain_module DIR ${dir} DOL ${${prog}_DOL} ELF ${${prog}_ELF} ${plain_args})
  zprx_e2e_twin_test(NAME e2e.plain.${prog} DIR ${dir} PROG ${prog})
endforeach()

set(dir ${CMAKE_CURRENT_BINARY_DIR}/plain/e2e_rel)
zprx_add_recompiled_module(e2e_rel_plain_module DIR ${dir} DOL ${e2e_rel_DOL} ELF ${e2e_rel_ELF}
                           RELS ${rel_bin}/rel_module.rel ${plain_args})
zprx_e2e_twin_test(NAME e2e.plain.e2e_rel DIR ${dir} PROG e2e_rel)

zprx_e2e_paired_tests(PREFIX e2e.plain. SUBDIR plain MODULE_ARGS ${plain_args})

foreach(batch RANGE ${diff_last})
  set(name e2e_diff_paired_${batch})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/plain/${name})
  zprx_add_recompiled_module(${name}_plain_module DIR ${dir} DOL ${${name}_DOL} ELF ${${name}_ELF} ${plain_args})
  add_test(NAME e2e.plain.${name}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${name}_DOL}
            -P ${diff_src}/run_translated_interpreted.cmake
    WORKING_DIRECTORY ${dir})
endforeach()

get_property(plain_tests DIRECTORY PROPERTY TESTS)
list(FILTER plain_tests INCLUDE REGEX "^e2e\\.plain\\.")
set_tests_properties(${plain_tests} PROPERTIES LABELS e2e)
