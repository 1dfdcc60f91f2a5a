# Hardware registers: the mirror, the routing of each block and the write-gather pipe.
zprx_gtest(mmio_test runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmio_routing_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mmio_gx_fifo_test.cpp
  LIBS zprx_core)
