# Runs one program translated in zprx and natively under qemu-ppc and compares what they print.
# Inputs: ZPRX (the program beside its module), DOL, QEMU_PPC, QEMU_ELF, optional RUN_ENV
# (NAME=VALUE;... set for the zprx run only).
include(${CMAKE_CURRENT_LIST_DIR}/zprx_run.cmake)
execute_process(COMMAND ${QEMU_PPC} -cpu 750 ${QEMU_ELF}
                OUTPUT_VARIABLE expected RESULT_VARIABLE qemu_rc TIMEOUT 120)
if(NOT qemu_rc EQUAL 0)
  message(FATAL_ERROR "qemu-ppc run failed (${qemu_rc}):\n${expected}")
endif()
zprx_program_output(actual 120 ${RUN_ENV})
expect_same_output(expected "${expected}" actual "${actual}" "full zprx output:\n${actual_FULL}")
