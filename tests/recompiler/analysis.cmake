# Program image, branch decoding, jump tables, function discovery and SDK names.
zprx_gtest(analysis_test zprrc SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/analysis_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis_branch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis_discovery_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis_names_test.cpp
  LIBS zprrc)
target_include_directories(analysis_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
