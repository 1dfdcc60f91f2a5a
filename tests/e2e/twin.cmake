# Every end-to-end program, recompiled and run in the runtime, must print what it prints
# natively under qemu-ppc.

# zprx_e2e_env_prefix(<out> [<var=value>...]): the command words that run a test's command with
# those variables set (none without).
function(zprx_e2e_env_prefix out)
  set(words)
  if(ARGN)
    set(words ${CMAKE_COMMAND} -E env ${ARGN})
  endif()
  set(${out} ${words} PARENT_SCOPE)
endfunction()

# zprx_e2e_twin_test(NAME <test> DIR <module folder> PROG <program> [ENV <var=value>...]):
# the program's run in the folder's runtime against its run under qemu-ppc.
function(zprx_e2e_twin_test)
  cmake_parse_arguments(T "" "NAME;DIR;PROG" "ENV" ${ARGN})
  zprx_e2e_env_prefix(env ${T_ENV})
  add_test(NAME ${T_NAME}
    COMMAND ${env} ${CMAKE_COMMAND} -DZPRX=${T_DIR}/zprx -DDOL=${${T_PROG}_DOL} -DQEMU_PPC=${ZPRX_QEMU_PPC}
            -DQEMU_ELF=${${T_PROG}_QEMU} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/scripts/run_twin.cmake
    WORKING_DIRECTORY ${T_DIR})
  set_tests_properties(${T_NAME} PROPERTIES LABELS e2e)
endfunction()

# The programs qemu-ppc cannot run (paired singles, a stack near address 0) and their expected
# texts. Their programs are made inside a function, so their files are named by the program.
set(E2E_PAIRED_PROGRAMS e2e_fp_ps_rows e2e_fp_ps_examples e2e_low_stack)
set(e2e_fp_ps_rows_EXPECTED ${ps_expected})
set(e2e_fp_ps_examples_EXPECTED ${fp_dir}/ps_examples.expected)
set(e2e_low_stack_EXPECTED ${PROJECT_SOURCE_DIR}/tests/guest/e2e/low_stack.expected)

# zprx_e2e_paired_tests(PREFIX <test name prefix> [SUBDIR <folder>] [ENV <var=value>...]
# [MODULE_ARGS <zprx_add_recompiled_module options>...]): each paired-single program against
# its expected text; with MODULE_ARGS its module is built once more into <SUBDIR>/<program>,
# otherwise the program's own module runs.
function(zprx_e2e_paired_tests)
  cmake_parse_arguments(T "" "PREFIX;SUBDIR" "ENV;MODULE_ARGS" ${ARGN})
  zprx_e2e_env_prefix(env ${T_ENV})
  foreach(name ${E2E_PAIRED_PROGRAMS})
    set(expected ${${name}_EXPECTED})
    set(dol ${CMAKE_CURRENT_BINARY_DIR}/${name}.dol)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    if(T_MODULE_ARGS)
      set(dir ${CMAKE_CURRENT_BINARY_DIR}/${T_SUBDIR}/${name})
      zprx_add_recompiled_module(${name}_${T_SUBDIR}_module DIR ${dir} DOL ${dol}
                                 ELF ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf ${T_MODULE_ARGS})
    endif()
    add_test(NAME ${T_PREFIX}${name}
      COMMAND ${env} ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${dol} -DEXPECTED=${expected}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/scripts/run_expected.cmake
      WORKING_DIRECTORY ${dir})
    set_tests_properties(${T_PREFIX}${name} PROPERTIES LABELS e2e)
  endforeach()
endfunction()

foreach(prog ${E2E_PROGRAMS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${prog})
  zprx_add_recompiled_module(${prog}_module DIR ${dir} DOL ${${prog}_DOL} ELF ${${prog}_ELF})
  zprx_e2e_twin_test(NAME e2e.${prog} DIR ${dir} PROG ${prog})
endforeach()
