# The runtime program. The core is linked whole so every exported interface function is
# present for the module, and only those are in the dynamic symbol table (on Windows the
# export table, under the names of exports.def, and the import library zprx.lib beside it).
add_executable(zprx main.cpp)
target_link_libraries(zprx PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,zprx_core>)
if(WIN32)
  set(ZPRX_EXPORTS_DEF ${CMAKE_CURRENT_SOURCE_DIR}/exports.def CACHE INTERNAL "")
  set_target_properties(zprx PROPERTIES ENABLE_EXPORTS ON IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        LINK_DEPENDS ${ZPRX_EXPORTS_DEF})
  # Threads get the program's stack reserve: translated code recurses as deeply as the
  # guest's, so 8 MiB as on Linux rather than the linker's 1 MiB.
  target_link_options(zprx PRIVATE ${ZPRX_EXPORTS_DEF} -Wl,--stack,8388608)
else()
  target_link_options(zprx PRIVATE -Wl,--dynamic-list=${ZPRX_EXPORTS_LIST})
endif()
zprx_warnings(zprx)
