# Integer, condition-register, opcode-31 and load/store translators: golden texts, and the
# emitted C++ compiled with the module compiler and run against the same words under qemu-ppc.
zprx_gtest(translate_int_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translate_int_integer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_int_op31_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_int_loadstore_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_int_doubles.cpp
  LIBS zprrc)
