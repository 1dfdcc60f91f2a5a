# Integer, condition-register, opcode-31 and load/store translators: golden texts, and the
# emitted C++ compiled with the module compiler and run against the same words under qemu-ppc.
zprx_gtest(translate_int_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translate_int_integer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_int_op31_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/translate_int_loadstore_test.cpp
  LIBS zprrc)

# The semantic test builds its two programs at run time from these sources.
find_program(ZPRX_PPC_OBJCOPY NAMES powerpc-linux-gnu-objcopy REQUIRED)
zprx_gtest(translate_int_semantic_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translate_int_semantic_test.cpp
  LIBS zprrc)
if(ZPRX_QEMU_PPC)
  set(int_qemu "${ZPRX_QEMU_PPC}")
else()
  set(int_qemu "")
endif()
target_compile_definitions(translate_int_semantic_test PRIVATE
  ZPRX_CLANG="${ZPRX_CLANG}" PPC_AS="${ZPRX_PPC_AS}" PPC_LD="${ZPRX_PPC_LD}" PPC_OBJCOPY="${ZPRX_PPC_OBJCOPY}"
  QEMU_PPC="${int_qemu}"
  RUNTIME_INCLUDE="${PROJECT_SOURCE_DIR}/include/runtime"
  SEMANTIC_HOST="${CMAKE_CURRENT_LIST_DIR}/translate_int_semantic_host.cpp"
  SOURCE_INCLUDE="${PROJECT_SOURCE_DIR}/src" GUEST_MEMORY_SOURCE="${PROJECT_SOURCE_DIR}/src/platform/posix/memory.cpp"
  SEMANTIC_REF="${CMAKE_CURRENT_LIST_DIR}/translate_int_semantic_ref.s")
