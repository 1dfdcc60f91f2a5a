# Emission of the generated source set: function and block texts, branches, the shared texts.
zprx_gtest(emit_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emit_branch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_function_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/emit_sources_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emit_text_test.cpp
  LIBS zprrc)

# A hand-made program's whole source set, written by the command line's emission mode and
# built into a module with the launcher's flags.
zprx_gtest(emit_build_test zprrc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emit_build_test.cpp ${PROJECT_SOURCE_DIR}/tools/zprrc/emit_command.cpp
  LIBS zprrc zprx_interface_texts)
target_include_directories(emit_build_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/zprrc)
target_compile_definitions(emit_build_test PRIVATE
  ZPRX_CLANG="${ZPRX_CLANG}" ZPRX_LLVM_NM="${ZPRX_LLVM_NM}" ZPRX_BUILD_MODULE="$<TARGET_FILE:zprx-build-module>")
add_dependencies(emit_build_test zprx-build-module)
