# Hostile and broken program files: loader limits and the command line's file checks.
zprx_gtest(image_limits_test zprrc SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_limits_test.cpp LIBS zprrc)
target_include_directories(image_limits_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
zprx_gtest(cli_inputs_test zprrc SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_inputs_test.cpp LIBS zprrc)
target_include_directories(cli_inputs_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(cli_inputs_test PRIVATE ZPRRC_CLI="$<TARGET_FILE:zprrc_cli>")
add_dependencies(cli_inputs_test zprrc_cli)
