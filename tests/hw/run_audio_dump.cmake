# Runs the device program muted with ZPR_AUDIO_DUMP, compares what it prints, then reads the
# dump with sox: whole stereo frames, the guest's second sample on the left, both buffers
# played. Inputs: ZPRX, DOL, EXPECTED, SOX, DUMP.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e/scripts/zprx_run.cmake)
file(REMOVE ${DUMP})
zprx_program_output(actual 20 ZPR_AUDIO_DUMP=${DUMP})
file(READ ${EXPECTED} expected)
expect_same_output(expected "${expected}" actual "${actual}" "full zprx output:\n${actual_FULL}")

file(SIZE ${DUMP} bytes)
math(EXPR stray "${bytes} % 4")
math(EXPR frames "${bytes} / 4")
# At least 40 rounds of 160 frames were pushed before the program stopped the DMA.
if(NOT stray EQUAL 0 OR frames LESS 6400)
  message(FATAL_ERROR "dump of ${bytes} bytes: not the whole frames of 40 rounds")
endif()
# Buffer frames are (0x1000, 0x2000) and (0x0400, 0x0800): the left channel plays the second
# samples, 0.25 and 0.0625 of full scale; the right the first, 0.125 and 0.03125. Both frames
# in the dump show that both buffers played. (A guest late to hand over its next buffer, as on
# a loaded machine, hears silence after the fifth repeat of one, so the mean is no measure.)
file(READ ${DUMP} hex HEX)
foreach(frame 00200010 00080004)
  string(FIND "${hex}" ${frame} at)
  if(at LESS 0)
    message(FATAL_ERROR "the dump lacks the stereo frame ${frame} (little-endian left, right)")
  endif()
endforeach()
set(peak1 0.250000)
set(peak2 0.125000)
foreach(channel 1 2)
  execute_process(COMMAND ${SOX} -t raw -r 32000 -e signed -b 16 -c 2 -L ${DUMP} -n remix ${channel} stat
                  ERROR_VARIABLE stat RESULT_VARIABLE rc)
  string(REGEX MATCH "Samples read: +([0-9]+)" _ "${stat}")
  set(samples ${CMAKE_MATCH_1})
  string(REGEX MATCH "Maximum amplitude: +([0-9.-]+)" _ "${stat}")
  set(peak ${CMAKE_MATCH_1})
  if(NOT rc EQUAL 0 OR NOT samples EQUAL frames OR NOT peak STREQUAL peak${channel})
    message(FATAL_ERROR "channel ${channel}: ${frames} frames and peak ${peak${channel}} expected; sox says:\n${stat}")
  endif()
endforeach()
