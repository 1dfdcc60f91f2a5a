# Fuzz targets: each is a source file defining LLVMFuzzerTestOneInput.
#
# With ZPRX_FUZZ=ON (a build of its own, clang-16; scripts/fuzz configures it) every unit is
# compiled with AddressSanitizer and UBSan, and each target links libFuzzer. In every other
# build a target links a small driver that runs it once on each seed, and CTest runs that on
# the seed corpus, so the targets keep building and their seeds keep passing.
#
# zprx_add_fuzzer(NAME <name> SOURCES <files>... LIBS <libs>... SEEDS <files or dirs>... [MAX_LEN <bytes>])
# Seeds may be files the build makes (fixtures); they are copied into the target's corpus
# folder <build>/fuzz/<name>/seeds at build time. <build>/fuzz/<name>.target lists the
# program, that folder and the largest input the fuzzer makes (libFuzzer's own choice without
# MAX_LEN) for scripts/fuzz.
option(ZPRX_FUZZ "Build the fuzz targets with libFuzzer, AddressSanitizer and UBSan" OFF)
if(ZPRX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZPRX_FUZZ needs clang (configure with CC=clang-16 CXX=clang++-16)")
  endif()
  # UBSan findings end the run, as an ASan report does, so the fuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

add_custom_target(fuzzers)

function(zprx_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;MAX_LEN" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "zprx_add_fuzzer needs NAME and SOURCES")
  endif()
  set(target fuzz_${ARG_NAME})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)   # "common/..."
  zprx_warnings(${target})
  if(ZPRX_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  endif()

  set(corpus ${PROJECT_BINARY_DIR}/fuzz/${ARG_NAME}/seeds)
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${corpus} COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus})
  set(depends)
  foreach(seed ${ARG_SEEDS})
    get_filename_component(abs ${seed} ABSOLUTE)
    if(IS_DIRECTORY ${abs})
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_directory ${abs} ${corpus})
      file(GLOB_RECURSE inside CONFIGURE_DEPENDS ${abs}/*)
      list(APPEND depends ${inside})
    else()
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${abs} ${corpus}/)
      list(APPEND depends ${abs})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${corpus}.stamp ${commands} COMMAND ${CMAKE_COMMAND} -E touch ${corpus}.stamp
                     DEPENDS ${depends} COMMENT "Seed corpus of ${ARG_NAME}" VERBATIM)
  add_custom_target(${target}_seeds ALL DEPENDS ${corpus}.stamp)
  add_dependencies(${target} ${target}_seeds)
  add_dependencies(fuzzers ${target})
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz/${ARG_NAME}.target
       CONTENT "$<TARGET_FILE:${target}>\n${corpus}\n${ARG_MAX_LEN}\n")

  # Every build replays the seeds once; the fuzz build's libFuzzer does it with -runs=0.
  if(ZPRX_FUZZ)
    set(replay -runs=0)
  endif()
  add_test(NAME fuzz.${ARG_NAME}.seeds COMMAND ${target} ${replay} ${corpus})
  set_tests_properties(fuzz.${ARG_NAME}.seeds PROPERTIES LABELS fuzz)
endfunction()
