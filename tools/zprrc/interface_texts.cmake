# zprx_interface_texts: the interface headers and the module glue as strings, regenerated
# whenever one of them changes; the zprrc command line writes them beside its sources.
set(ZPRX_INTERFACE_SOURCES
  ${PROJECT_SOURCE_DIR}/include/runtime/ctx.h ${PROJECT_SOURCE_DIR}/include/runtime/modules.h
  ${PROJECT_SOURCE_DIR}/include/runtime/abi.h ${PROJECT_SOURCE_DIR}/src/runtime/module/glue.cpp)
set(ZPRX_INTERFACE_TEXTS_CPP ${CMAKE_CURRENT_BINARY_DIR}/interface_texts.cpp)
add_custom_command(OUTPUT ${ZPRX_INTERFACE_TEXTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DOUT=${ZPRX_INTERFACE_TEXTS_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_texts.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/embed_texts.cmake ${ZPRX_INTERFACE_SOURCES}
  COMMENT "Embedding the game-module interface texts"
  VERBATIM)
add_library(zprx_interface_texts STATIC ${ZPRX_INTERFACE_TEXTS_CPP})
target_include_directories(zprx_interface_texts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
zprx_warnings(zprx_interface_texts)

target_sources(zprrc_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/emit_command.cpp)
target_link_libraries(zprrc_cli PRIVATE zprx_interface_texts)
