# Floating-point and paired-single translators: golden texts, and the emitted C++ compiled
# with the module compiler and run against recorded results, worked examples and qemu-ppc.
zprx_gtest(translate_fp_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translate_fp_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_fp_native.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_fp_semantics_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_fp_qemu_test.cpp
  LIBS zprrc ${CMAKE_DL_LIBS})
target_include_directories(translate_fp_test PRIVATE ${PROJECT_SOURCE_DIR}/include/runtime)
target_compile_definitions(translate_fp_test PRIVATE
  ZPRX_CLANG="${ZPRX_CLANG}" ZPRX_PPC_AS="${ZPRX_PPC_AS}" ZPRX_PPC_LD="${ZPRX_PPC_LD}"
  ZPRX_QEMU_PPC="$<$<BOOL:${ZPRX_QEMU_PPC}>:${ZPRX_QEMU_PPC}>"
  ZPRX_RUNTIME_INCLUDE="${PROJECT_SOURCE_DIR}/include/runtime"
  ZPRX_PAIRED_SINGLES_TSV="${PROJECT_SOURCE_DIR}/tests/data/paired-singles.tsv")
