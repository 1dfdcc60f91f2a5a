# The realistic mods in a working folder laid out as a player's, loaded by mhrun as the
# runtime's start-up loads them: it must end with 0, its output must hold the lines of
# expected.txt in their order, and each runtime name the mod host lacks is reported once.
# Expects MHRUN, MODS (the folder of the built DLLs) and WORK.
file(REMOVE_RECURSE ${WORK})
foreach(mod "c;Realistic C" "cxx;Realistic C++")
  list(GET mod 0 folder)
  list(GET mod 1 name)
  file(MAKE_DIRECTORY ${WORK}/mods/${folder})
  file(WRITE ${WORK}/mods/${folder}/mod.ini "Name=${name}\nDLLFile=${folder}_mod.dll\n")
  file(COPY ${MODS}/${folder}_mod.dll DESTINATION ${WORK}/mods/${folder})
endforeach()

execute_process(COMMAND ${MHRUN} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mhrun ended with ${rc}:\n${output}\n${errors}")
endif()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/expected.txt expected)
set(rest "${output}")
foreach(line IN LISTS expected)
  string(FIND "${rest}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${line}\" (in its order) in mhrun's output:\n${output}")
  endif()
  string(LENGTH "${line}\n" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()

string(REGEX MATCHALL "[^\n]* called [^\n]*, which the mod host does not provide[^\n]*" missing "${output}")
set(once ${missing})
list(REMOVE_DUPLICATES once)
if(NOT missing STREQUAL once)
  message(FATAL_ERROR "a missing name was reported more than once:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK})
