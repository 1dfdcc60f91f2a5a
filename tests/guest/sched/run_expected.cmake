# Runs a recompiled thread program in zprx and compares what it prints with the expected
# text; the run must end with code 0 within two seconds. Inputs: ZPRX (the program beside
# its module), DOL, EXPECTED (file), optional RUN_ENV (NAME=VALUE;...).
string(TIMESTAMP start "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${RUN_ENV} ${ZPRX} --headless --dol ${DOL}
                OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE zprx_rc TIMEOUT 2)
if(NOT zprx_rc EQUAL 0)
  message(FATAL_ERROR "zprx ended with ${zprx_rc} (a timeout after 2 s shows as text):\n${actual}\n${errors}")
endif()
# The runtime's own log lines carry a bracketed tag; the program's lines never start with one.
string(REGEX REPLACE "(^|\n)\\[[a-z]+\\] [^\n]*" "" program_output "${actual}")
string(REGEX REPLACE "^\n+" "" program_output "${program_output}")
file(READ ${EXPECTED} expected)
if(NOT program_output STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECTED}; zprx printed:\n${program_output}\n--- full output:\n${actual}\n${errors}")
endif()
