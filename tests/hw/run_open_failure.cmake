# A disc image that cannot be opened ends start-up with its reason on standard error and
# exit code 1. Inputs: ZPRX, DOL.
execute_process(COMMAND ${ZPRX} --headless --dol ${DOL} --iso /nonexistent/disc.iso
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 20)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "can't open disc image /nonexistent/disc.iso\n")
  message(FATAL_ERROR "exit ${rc}, standard error:\n${err}\nstandard output:\n${out}")
endif()
