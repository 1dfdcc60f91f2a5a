# Runs one program translated in zprx and compares what it prints with an expected text, for
# programs qemu-ppc cannot run. Inputs: ZPRX (the program beside its module), DOL, EXPECTED
# (file), optional RUN_ENV (NAME=VALUE;...), optional TIMEOUT (seconds, default 120).
include(${CMAKE_CURRENT_LIST_DIR}/zprx_run.cmake)
if(NOT TIMEOUT)
  set(TIMEOUT 120)
endif()
zprx_program_output(actual ${TIMEOUT} ${RUN_ENV})
file(READ ${EXPECTED} expected)
expect_same_output(expected "${expected}" actual "${actual}" "expected ${EXPECTED}; full zprx output:\n${actual_FULL}")
