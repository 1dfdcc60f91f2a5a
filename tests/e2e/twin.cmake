# Every end-to-end program, recompiled and run in the runtime, must print what it prints
# natively under qemu-ppc.
foreach(prog ${E2E_PROGRAMS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${prog})
  zprx_add_recompiled_module(${prog}_module DIR ${dir} DOL ${${prog}_DOL} ELF ${${prog}_ELF})
  add_test(NAME e2e.${prog}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${dir}/zprx -DDOL=${${prog}_DOL} -DQEMU_PPC=${ZPRX_QEMU_PPC}
            -DQEMU_ELF=${${prog}_QEMU} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_twin.cmake
    WORKING_DIRECTORY ${dir})
  set_tests_properties(e2e.${prog} PROPERTIES LABELS e2e)
endforeach()
