# Floating-point and paired-single translators: golden texts, and the emitted C++ compiled
# with the module compiler and run against expected values and qemu-ppc.
zprx_gtest(translate_fp_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translate_fp_text_test.cpp
  LIBS zprrc)
