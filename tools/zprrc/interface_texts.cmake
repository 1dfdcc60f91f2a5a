# zprx_interface_texts: the interface headers and the module glue, each under the path it takes
# in a module's build folder; the zprrc command line writes them beside its sources.
zprx_embed_files(zprx_interface_texts HEADER zprrc/interface_texts.h NAMESPACE zprrctool TABLE kInterfaceTexts
  FILES "runtime/ctx.h" ${PROJECT_SOURCE_DIR}/include/runtime/ctx.h
        "runtime/modules.h" ${PROJECT_SOURCE_DIR}/include/runtime/modules.h
        "runtime/abi.h" ${PROJECT_SOURCE_DIR}/include/runtime/abi.h
        "runtime/host_cpu.h" ${PROJECT_SOURCE_DIR}/include/runtime/host_cpu.h
        "glue.cpp" ${PROJECT_SOURCE_DIR}/src/runtime/module/glue.cpp)

target_sources(zprrc_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/emit_command.cpp)
target_link_libraries(zprrc_cli PRIVATE zprx_interface_texts)
