# Exported context operations: quantized loads and stores, special registers, string
# loads and stores, the time base, traps, fused multiply-adds.
zprx_gtest(cpu_test runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu_quantize_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cpu_spr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cpu_string_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cpu_timebase_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cpu_fatal_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cpu_local_regs_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cpu_fma_test.cpp
  LIBS zprx_core)
target_compile_definitions(cpu_test PRIVATE PSQ_TABLE="${PROJECT_SOURCE_DIR}/tests/data/paired-singles.tsv")

# Hardware registers: the mirror, the routing of each block and the write-gather pipe.
zprx_gtest(mmio_test runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmio_routing_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mmio_gx_fifo_test.cpp
  LIBS zprx_core)
