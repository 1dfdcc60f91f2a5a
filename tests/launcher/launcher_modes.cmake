# The real launcher's command-line modes in a fresh working folder, on SDL's dummy video
# driver: --shot saves a 1280 x 720 BMP of a screen and ends 0, also for a screen name it does
# not know; --build-only without a disc in launcher.ini ends 2 and starts no build.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/launcher.ini "disc=\n")
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{XDG_DATA_HOME} ${WORK}/data)

function(expect_code code)
  execute_process(COMMAND ${LAUNCHER} ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL code)
    message(FATAL_ERROR "${ARGN}: ended ${result}, not ${code}: ${err}")
  endif()
endfunction()

# A little-endian 32-bit number of the file at the offset.
function(read_u32 file offset out)
  file(READ ${file} hex OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" be ${hex})
  math(EXPR value "0x${be}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

foreach(screen main settings mods update)
  expect_code(0 --shot ${WORK}/${screen}.bmp ${screen})
  file(READ ${WORK}/${screen}.bmp magic LIMIT 2 HEX)
  read_u32(${WORK}/${screen}.bmp 18 width)
  read_u32(${WORK}/${screen}.bmp 22 height)
  if(NOT magic STREQUAL "424d" OR NOT width EQUAL 1280 OR NOT height EQUAL 720)
    message(FATAL_ERROR "${screen}.bmp: ${magic} ${width} x ${height}")
  endif()
endforeach()

# A picture that can't be written still ends 0, and says why.
execute_process(COMMAND ${LAUNCHER} --shot ${WORK}/no/such/folder/x.bmp WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT err MATCHES "no picture saved at")
  message(FATAL_ERROR "unwritable picture: ended ${result}, said: ${err}")
endif()

expect_code(2 --build-only)
expect_code(2 --build-only --shot ${WORK}/none.bmp)
if(EXISTS ${WORK}/none.bmp)
  message(FATAL_ERROR "build-only took the picture too")
endif()
