# Every end-to-end program once more without the speed stages, and once more with every call
# by the Part entries (zprrc --no-fast-calls), so with the registers of a call through the
# context: the plain code (--no-register-locals --no-inline: it reads and writes the context
# for every register, each function in its own file alone) and the code of slow calls must
# print exactly what the staged code prints. Included after twin.cmake, so every program exists.
foreach(variant plain slowcalls)
  if(variant STREQUAL plain)
    set(plain_args ZPRRC_ARGS --no-register-locals --no-inline --no-fast-calls)
  else()
    set(plain_args ZPRRC_ARGS --no-fast-calls)
  endif()
  foreach(prog ${E2E_PROGRAMS})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${variant}/${prog})
    zprx_add_recompiled_module(${prog}_${variant}_module DIR ${dir} DOL ${${prog}_DOL} ELF ${${prog}_ELF} ${plain_args})
    zprx_e2e_twin_test(NAME e2e.${variant}.${prog} DIR ${dir} PROG ${prog})
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${variant}/e2e_rel)
  zprx_add_recompiled_module(e2e_rel_${variant}_module DIR ${dir} DOL ${e2e_rel_DOL} ELF ${e2e_rel_ELF}
                             RELS ${rel_bin}/rel_module.rel ${plain_args})
  zprx_e2e_twin_test(NAME e2e.${variant}.e2e_rel DIR ${dir} PROG e2e_rel)

  zprx_e2e_paired_tests(PREFIX e2e.${variant}. SUBDIR ${variant} MODULE_ARGS ${plain_args})

  foreach(batch RANGE ${diff_last})
    set(name e2e_diff_paired_${batch})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${variant}/${name})
    zprx_add_recompiled_module(${name}_${variant}_module DIR ${dir} DOL ${${name}_DOL} ELF ${${name}_ELF} ${plain_args})
    add_test(NAME e2e.${variant}.${name}
      COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${name}_DOL}
              -P ${diff_src}/run_translated_interpreted.cmake
      WORKING_DIRECTORY ${dir})
  endforeach()

  get_property(plain_tests DIRECTORY PROPERTY TESTS)
  list(FILTER plain_tests INCLUDE REGEX "^e2e\\.${variant}\\.")
  set_tests_properties(${plain_tests} PROPERTIES LABELS e2e)
endforeach()
