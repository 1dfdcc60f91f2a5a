# Runs one program translated in zprx and natively under qemu-ppc and compares what they print.
# Inputs: ZPRX (the program beside its module), DOL, QEMU_PPC, QEMU_ELF, optional RUN_ENV
# (NAME=VALUE;... set for the zprx run only).
execute_process(COMMAND ${QEMU_PPC} -cpu 750 ${QEMU_ELF}
                OUTPUT_VARIABLE expected RESULT_VARIABLE qemu_rc TIMEOUT 120)
if(NOT qemu_rc EQUAL 0)
  message(FATAL_ERROR "qemu-ppc run failed (${qemu_rc}):\n${expected}")
endif()
set(env_args)
foreach(kv ${RUN_ENV})
  list(APPEND env_args ${kv})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_args} ${ZPRX} --headless --dol ${DOL}
                OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE zprx_rc TIMEOUT 120)
if(NOT zprx_rc EQUAL 0)
  message(FATAL_ERROR "zprx ended with ${zprx_rc}:\n${actual}\n${errors}")
endif()
# The runtime's own log lines carry a bracketed tag; the program's lines never start with one.
string(REGEX REPLACE "(^|\n)\\[[a-z]+\\] [^\n]*" "" program_output "${actual}")
string(REGEX REPLACE "^\n+" "" program_output "${program_output}")
if(NOT program_output STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/expected.txt "${expected}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/actual.txt "${program_output}")
  message(FATAL_ERROR "outputs differ\n--- qemu-ppc:\n${expected}\n--- zprx:\n${program_output}\n--- full zprx output:\n${actual}")
endif()
