# Runs one program in zprx and checks its whole output: every regex of CONTAINS must match
# it, none of ABSENT, and COUNT (a regex and a number) must match exactly that many times.
# The run must end with code 0, or with EXIT_STATUS as a shell sees it (128 + the signal for
# a process killed by one). Inputs: ZPRX, DOL, RUN_ENV (NAME=VALUE;...), CONTAINS, ABSENT,
# COUNT, optional EXIT_STATUS, ZPRX_ARGS (more arguments, after the program's),
# ZPRX_LAUNCHER (what runs the program: wine for the Windows build's) and RERUN_UNTIL (a
# regex of a line that a busy machine may skip, such as the frontend's report on the pass
# that reaches exactly frame 30: the run is repeated, up to 10 times, until its output shows
# it).
if(NOT EXIT_STATUS)
  set(EXIT_STATUS 0)
endif()
foreach(attempt RANGE 1 10)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${RUN_ENV}
                          sh -c "${ZPRX_LAUNCHER} \"$0\" --headless --dol \"$1\" ${ZPRX_ARGS}; echo \"exit status $?\"" ${ZPRX} ${DOL}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors TIMEOUT 60)
  string(APPEND text "${errors}")
  if(NOT RERUN_UNTIL OR text MATCHES "${RERUN_UNTIL}")
    break()
  endif()
endforeach()
set(failures "")
if(NOT text MATCHES "exit status ${EXIT_STATUS}\n")
  string(APPEND failures "not ended with status ${EXIT_STATUS}\n")
endif()
foreach(re ${CONTAINS})
  if(NOT text MATCHES "${re}")
    string(APPEND failures "missing: ${re}\n")
  endif()
endforeach()
foreach(re ${ABSENT})
  if(text MATCHES "${re}")
    string(APPEND failures "unexpected: ${re}\n")
  endif()
endforeach()
if(COUNT)
  list(GET COUNT 0 re)
  list(GET COUNT 1 want)
  string(REGEX MATCHALL "${re}" found "${text}")
  list(LENGTH found n)
  if(NOT n EQUAL want)
    string(APPEND failures "${re} matched ${n} times, not ${want}\n")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${failures}--- full zprx output:\n${text}")
endif()
