# Shared by the end-to-end scripts: one headless run of a program in zprx, and the comparison
# of two outputs. Expects ZPRX (the program beside its module) and DOL; optional ZPRX_ARGS
# (more arguments of the run, ;-separated) and ZPRX_LAUNCHER (what runs the program: wine
# for the Windows build's).

# zprx_program_output(<out> <timeout seconds> [NAME=VALUE]...): runs the program with those
# environment variables; it must end with code 0. <out> gets what the program printed: the
# runtime's own log lines carry a bracketed tag ("[boot]", "[aurora warn]") and are left out (the programs' lines never
# start with one); <out>_FULL gets the whole output.
function(zprx_program_output out timeout)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${ZPRX_LAUNCHER} ${ZPRX} --headless --dol ${DOL} ${ZPRX_ARGS}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT ${timeout})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zprx ${ARGN} ended with ${rc} (a time-out after ${timeout} s shows as text):\n${text}\n${errors}")
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")   # a Windows console program's text-mode lines
  string(REGEX REPLACE "(^|\n)\\[[a-z]+( [a-z]+)?\\] [^\n]*" "" program "${text}")
  string(REGEX REPLACE "^\n+" "" program "${program}")
  set(${out} "${program}" PARENT_SCOPE)
  set(${out}_FULL "${text}\n${errors}" PARENT_SCOPE)
endfunction()

# expect_same_output(<name a> <text a> <name b> <text b> <context>): fails with both texts,
# also written to <name>.txt in the working folder, when they differ.
function(expect_same_output name_a a name_b b context)
  if(NOT a STREQUAL b)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name_a}.txt "${a}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name_b}.txt "${b}")
    message(FATAL_ERROR "outputs differ\n--- ${name_a}:\n${a}\n--- ${name_b}:\n${b}\n--- ${context}")
  endif()
endfunction()
