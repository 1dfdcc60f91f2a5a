zprx_gtest(log_test runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp LIBS zprx_core)
zprx_gtest(timing_test runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/timing_test.cpp LIBS zprx_core)
zprx_gtest(function_index_test runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/function_index_test.cpp LIBS zprx_core)
