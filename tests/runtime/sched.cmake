# Guest threads, interrupts, alarms and the OS host handlers, against a hand-written module
# built the way the launcher builds one (at -O2 and, for the unwinding tests, at -O0).
set(sched_dir ${CMAKE_CURRENT_BINARY_DIR}/sched)
set(sched_module_src ${PROJECT_SOURCE_DIR}/tests/guest/sched/sched_module.cpp)
foreach(opt 0 2)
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

zprx_sched_test(sched_order_test 2 ${CMAKE_CURRENT_LIST_DIR}/sched_order_test.cpp)
zprx_sched_test(sched_irq_test 2 ${CMAKE_CURRENT_LIST_DIR}/sched_irq_test.cpp)
zprx_sched_test(sched_alarm_test 2 ${CMAKE_CURRENT_LIST_DIR}/sched_alarm_test.cpp)
zprx_sched_test(sched_os_test 2 ${CMAKE_CURRENT_LIST_DIR}/sched_os_test.cpp)

# Unwinding through the module at both optimisation levels.
find_program(ZPRX_LLVM_DWARFDUMP NAMES llvm-dwarfdump-16 REQUIRED)
foreach(opt 0 2)
  zprx_sched_test(sched_unwind_o${opt}_test ${opt} ${CMAKE_CURRENT_LIST_DIR}/sched_unwind_test.cpp)
  target_compile_definitions(sched_unwind_o${opt}_test PRIVATE LLVM_NM="${ZPRX_LLVM_NM}"
                             LLVM_DWARFDUMP="${ZPRX_LLVM_DWARFDUMP}")
endforeach()

# A few seconds of random scheduling under interrupts and alarms (ZPRX_STRESS_SECONDS, default 3).
zprx_sched_test(sched_stress_test 2 ${CMAKE_CURRENT_LIST_DIR}/sched_stress_test.cpp)
