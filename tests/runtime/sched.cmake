# Guest threads, interrupts, alarms and the OS host handlers, against a hand-written module
# built the way the launcher builds one (at -O3 and, for the unwinding tests, at -O0).
set(sched_dir ${CMAKE_CURRENT_BINARY_DIR}/sched)
set(sched_module_src ${PROJECT_SOURCE_DIR}/tests/guest/sched/sched_module.cpp)
foreach(opt 0 3)
  zprx_add_game_module(sched_module_o${opt} OUTPUT ${sched_dir}/o${opt}/zprx_game.so OPT ${opt}
                       SOURCES ${sched_module_src})
endforeach()

# zprx_sched_test(<target> <opt> <sources>...): a test program whose runtime serves the module.
function(zprx_sched_test target opt)
  zprx_gtest(${target} runtime SOURCES ${ARGN} ${CMAKE_CURRENT_LIST_DIR}/sched_fixture.cpp
             LIBS $<LINK_LIBRARY:WHOLE_ARCHIVE,zprx_core>)
  target_link_options(${target} PRIVATE -Wl,--dynamic-list=${ZPRX_EXPORTS_LIST})
  target_compile_definitions(${target} PRIVATE SCHED_MODULE="${sched_dir}/o${opt}/zprx_game.so")
  add_dependencies(${target} sched_module_o${opt})
endfunction()

zprx_sched_test(sched_order_test 3 ${CMAKE_CURRENT_LIST_DIR}/sched_order_test.cpp)
zprx_sched_test(sched_irq_test 3 ${CMAKE_CURRENT_LIST_DIR}/sched_irq_test.cpp)
zprx_sched_test(sched_alarm_test 3 ${CMAKE_CURRENT_LIST_DIR}/sched_alarm_test.cpp)
zprx_sched_test(sched_os_test 3 ${CMAKE_CURRENT_LIST_DIR}/sched_os_test.cpp)

# Unwinding through the module at both optimisation levels.
find_program(ZPRX_LLVM_DWARFDUMP NAMES llvm-dwarfdump-16 REQUIRED)
foreach(opt 0 3)
  zprx_sched_test(sched_unwind_o${opt}_test ${opt} ${CMAKE_CURRENT_LIST_DIR}/sched_unwind_test.cpp)
  target_compile_definitions(sched_unwind_o${opt}_test PRIVATE LLVM_NM="${ZPRX_LLVM_NM}"
                             LLVM_DWARFDUMP="${ZPRX_LLVM_DWARFDUMP}")
endforeach()

# A few seconds of random scheduling under interrupts and alarms (ZPRX_STRESS_SECONDS, default 3).
zprx_sched_test(sched_stress_test 3 ${CMAKE_CURRENT_LIST_DIR}/sched_stress_test.cpp)

# End to end: a C program with the SDK's thread and alarm functions, recompiled, run
# translated and in the interpreter. A run takes under 2 s under TSan; the 60 s limit only
# ends a hung run, and leaves room for a loaded machine's TSan run.
set(sched_guest ${PROJECT_SOURCE_DIR}/tests/guest/sched)
zprx_add_twin_program(sched_threads SOURCES ${sched_guest}/threads.c ${sched_guest}/sdk_threads.c)
zprx_add_recompiled_module(sched_threads_module DIR ${sched_dir}/threads DOL ${sched_threads_DOL}
                           ELF ${sched_threads_ELF})
foreach(mode translated interpreted)
  set(env)
  if(mode STREQUAL interpreted)
    set(env ZPR_INTERP=all)
  endif()
  add_test(NAME sched.threads_${mode}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${sched_dir}/threads/zprx -DDOL=${sched_threads_DOL}
            -DEXPECTED=${sched_guest}/threads.expected "-DRUN_ENV=${env}" -DTIMEOUT=60
            -P ${PROJECT_SOURCE_DIR}/tests/e2e/scripts/run_expected.cmake
    WORKING_DIRECTORY ${sched_dir}/threads)
  set_tests_properties(sched.threads_${mode} PROPERTIES LABELS runtime)
endforeach()
# And translated without the speed stages (register locals, inlining, calls by internal
# entries), and with every call by the Part entries alone.
foreach(variant plain slowcalls)
  if(variant STREQUAL plain)
    set(args --no-register-locals --no-inline --no-fast-calls)
  else()
    set(args --no-fast-calls)
  endif()
  zprx_add_recompiled_module(sched_threads_${variant}_module DIR ${sched_dir}/threads_${variant}
                             DOL ${sched_threads_DOL} ELF ${sched_threads_ELF} ZPRRC_ARGS ${args})
  add_test(NAME sched.threads_translated_${variant}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${sched_dir}/threads_${variant}/zprx -DDOL=${sched_threads_DOL}
            -DEXPECTED=${sched_guest}/threads.expected -DTIMEOUT=60
            -P ${PROJECT_SOURCE_DIR}/tests/e2e/scripts/run_expected.cmake
    WORKING_DIRECTORY ${sched_dir}/threads_${variant})
  set_tests_properties(sched.threads_translated_${variant} PROPERTIES LABELS runtime)
endforeach()
