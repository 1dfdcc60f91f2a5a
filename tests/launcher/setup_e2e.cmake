# The whole road with the real tools: a test program with a REL module packed into a disc
# image, built and installed by zprx-setup into a game folder, run from the image by the zprx
# beside it; its output must be qemu-ppc's. A second build finds the module already built.
# Expects MKDISC, MKNAMES, SETUP, ZPRX, DOL, ELF, REL, QEMU_PPC, QEMU_ELF, WORK.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e/scripts/zprx_run.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/game)
set(image ${WORK}/disc.iso)
set(env XDG_DATA_HOME=${WORK}/data)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} ended with ${rc}:\n${out}\n${err}")
  endif()
endfunction()

run(${MKNAMES} ${ELF} ${WORK}/names.txt)
run(${MKDISC} -o ${image} --id GZRE4Q --name "Setup test" --dol ${DOL} --file modules/sub/rel_module.rel=${REL})
run(${CMAKE_COMMAND} -E env ${env} ${SETUP} ${image} ${WORK}/game --names ${WORK}/names.txt)
file(READ ${WORK}/game/setup.log log)
foreach(line "recompiled " "compiling " "compiled\n" "linked " "done\n")
  string(FIND "${log}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "setup.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
if(EXISTS ${WORK}/data/ZPRXRecompiled/build)
  message(FATAL_ERROR "the build left its work folder")
endif()

file(COPY ${ZPRX} DESTINATION ${WORK}/game)
execute_process(COMMAND ${WORK}/game/zprx --headless --iso ${image} WORKING_DIRECTORY ${WORK}/game
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zprx ended with ${rc}:\n${text}\n${errors}")
endif()
string(REGEX REPLACE "(^|\n)\\[[a-z]+\\] [^\n]*" "" program "${text}")
string(REGEX REPLACE "^\n+" "" program "${program}")
execute_process(COMMAND ${QEMU_PPC} -cpu 750 ${QEMU_ELF} OUTPUT_VARIABLE expected RESULT_VARIABLE rc TIMEOUT 60)
expect_same_output(zprx_from_disc "${program}" qemu "${expected}" "the game folder built by zprx-setup")

run(${CMAKE_COMMAND} -E env ${env} ${SETUP} ${image} ${WORK}/game --names ${WORK}/names.txt)
file(READ ${WORK}/game/setup.log log)
string(FIND "${log}" "module already built from this disc" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the second build did not find the module built:\n${log}")
endif()
file(REMOVE_RECURSE ${WORK})
