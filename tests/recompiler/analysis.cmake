# Program image, branch decoding, jump tables, function discovery and SDK names.
zprx_gtest(analysis_test zprrc SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/analysis_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis_branch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis_discovery_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis_names_test.cpp
  LIBS zprrc)
target_include_directories(analysis_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# On compiler output, and the fixture tools checked against GNU ld.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/guest ${CMAKE_CURRENT_BINARY_DIR}/analysis_guest)
zprx_gtest(analysis_compiled_test zprrc SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_compiled_test.cpp
  LIBS zprrc zprx_relfixture)
add_dependencies(analysis_compiled_test analysis_fixtures)
target_compile_definitions(analysis_compiled_test PRIVATE
  MANY_DOL="${ANALYSIS_MANY_DOL}" MANY_ELF="${ANALYSIS_MANY_ELF}" MANY_NAMES="${ANALYSIS_MANY_NAMES}"
  JT_DOL="${ANALYSIS_JT_DOL}" JT_ELF="${ANALYSIS_JT_ELF}"
  HOST_DOL="${ANALYSIS_HOST_DOL}" HOST_ELF="${ANALYSIS_HOST_ELF}" REL_FILE="${ANALYSIS_REL}"
  REL_OBJ="${ANALYSIS_REL_OBJ}" FORMS_REL="${ANALYSIS_FORMS_REL}" FORMS_OBJ="${ANALYSIS_FORMS_OBJ}" BAD_OBJ="${ANALYSIS_BAD_OBJ}" PPC_LD="${ZPRX_PPC_LD}"
  WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}/analysis_guest")

# The command line as the setup calls the library: names read, functions listed.
add_test(NAME zprrc_cli_lists_functions
  COMMAND zprrc_cli ${ANALYSIS_HOST_DOL} ${ANALYSIS_REL} --names ${ANALYSIS_HOST_NAMES} --list)
set_tests_properties(zprrc_cli_lists_functions PROPERTIES LABELS zprrc
  PASS_REGULAR_EXPRESSION "function [0-9A-F]+ [0-9A-F]+ 0 00000000 host_value\n.*module 1 rel_module.rel\n")
add_test(NAME zprrc_cli_reports_progress COMMAND zprrc_cli ${ANALYSIS_HOST_DOL} ${ANALYSIS_REL})
set_tests_properties(zprrc_cli_reports_progress PROPERTIES LABELS zprrc PASS_REGULAR_EXPRESSION "progress 1.000")

# Benchmark of the whole analysis on a 1M-instruction main.dol; run by hand, not a test.
add_executable(analysis_bench ${CMAKE_CURRENT_LIST_DIR}/analysis_bench.cpp)
target_link_libraries(analysis_bench PRIVATE zprrc)
target_include_directories(analysis_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
zprx_warnings(analysis_bench)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/analysis_guest/bad_names.txt "# address name\r\n#\r\n  # word\r\n")
add_test(NAME zprrc_cli_reports_malformed_names
  COMMAND zprrc_cli ${ANALYSIS_HOST_DOL} --names ${CMAKE_CURRENT_BINARY_DIR}/analysis_guest/bad_names.txt)
set_tests_properties(zprrc_cli_reports_malformed_names PROPERTIES LABELS zprrc
  PASS_REGULAR_EXPRESSION "zprrc: [^\n]*/bad_names.txt line 3: invalid stoul argument")
