# Start-up and boot: the zprx program run against modules beside it, and the units behind it.
set(boot_dir ${CMAKE_CURRENT_BINARY_DIR}/boot)

zprx_add_recompiled_module(boot_hello_module DIR ${boot_dir}/hello DOL ${GUEST_HELLO_DOL} ELF ${GUEST_HELLO_ELF})

# Modules the runtime refuses, each built as zprx_game.so in a folder of its own.
set(boot_refused)
foreach(kind NO_EXPORT NULL_RECORD OTHER_ABI DATA_EXPORT NULL_FIELDS)
  string(TOLOWER ${kind} name)
  add_library(boot_module_${name} SHARED ${CMAKE_CURRENT_LIST_DIR}/boot_refused_module.cpp)
  target_include_directories(boot_module_${name} PRIVATE ${PROJECT_SOURCE_DIR}/include/runtime)
  target_compile_definitions(boot_module_${name} PRIVATE BOOT_${kind})
  set_target_properties(boot_module_${name} PROPERTIES PREFIX "" OUTPUT_NAME zprx_game
                        LIBRARY_OUTPUT_DIRECTORY ${boot_dir}/${name})
  list(APPEND boot_refused ${kind}_MODULE="${boot_dir}/${name}/zprx_game.so")
endforeach()

zprx_gtest(boot_startup_test runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_startup_test.cpp LIBS zprx_fixture zprx_platform)
target_include_directories(boot_startup_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(boot_startup_test PRIVATE ZPRX_BIN="$<TARGET_FILE:zprx>"
  HELLO_MODULE="${boot_dir}/hello/zprx_game.so" GUEST_HELLO_DOL="${GUEST_HELLO_DOL}"
  GUEST_HELLO_ELF="${GUEST_HELLO_ELF}" MESSAGE_BOX_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/message_box.sh"
  XVFB_RUN="${PROJECT_SOURCE_DIR}/tests/common/xvfb_run.sh" ${boot_refused})
add_dependencies(boot_startup_test zprx boot_hello_module guest_hello
                 boot_module_no_export boot_module_null_record boot_module_other_abi
                 boot_module_data_export boot_module_null_fields)

# The units behind start-up, linked whole so the host handlers register themselves.
zprx_gtest(boot_units_test runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_dispatch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/boot_hle_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/boot_printf_test.cpp ${CMAKE_CURRENT_LIST_DIR}/boot_options_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/boot_dol_test.cpp ${CMAKE_CURRENT_LIST_DIR}/boot_game_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/boot_services_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/boot_fixture.cpp
  LIBS $<LINK_LIBRARY:WHOLE_ARCHIVE,zprx_core>)

# A program that reports the boot block from low memory, and its recompiled module.
zprx_add_guest_dol(boot_probe SOURCES ${PROJECT_SOURCE_DIR}/tests/guest/boot_probe.s)
zprx_add_recompiled_module(boot_probe_module DIR ${boot_dir}/probe DOL ${boot_probe_DOL} ELF ${boot_probe_ELF})
target_compile_definitions(boot_startup_test PRIVATE PROBE_MODULE="${boot_dir}/probe/zprx_game.so"
  BOOT_PROBE_DOL="${boot_probe_DOL}" BOOT_PROBE_ELF="${boot_probe_ELF}")
add_dependencies(boot_startup_test boot_probe boot_probe_module)
