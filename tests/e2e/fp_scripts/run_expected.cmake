# Runs one program translated in zprx and compares what it prints with an expected text, for
# programs qemu-ppc cannot run (paired singles). Inputs: ZPRX (the program beside its module),
# DOL, EXPECTED (file).
execute_process(COMMAND ${ZPRX} --headless --dol ${DOL}
                OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE zprx_rc TIMEOUT 120)
if(NOT zprx_rc EQUAL 0)
  message(FATAL_ERROR "zprx ended with ${zprx_rc}:\n${actual}\n${errors}")
endif()
# The runtime's own log lines carry a bracketed tag; the program's lines never start with one.
string(REGEX REPLACE "(^|\n)\\[[a-z]+\\] [^\n]*" "" program_output "${actual}")
string(REGEX REPLACE "^\n+" "" program_output "${program_output}")
file(READ ${EXPECTED} expected)
if(NOT program_output STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/actual.txt "${program_output}")
  message(FATAL_ERROR "output differs from ${EXPECTED}; zprx printed (also in actual.txt):\n${program_output}")
endif()
