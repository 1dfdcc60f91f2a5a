# The runtime program. The core is linked whole so every exported interface function is
# present for the module, and only those are in the dynamic symbol table.
add_executable(zprx main.cpp)
target_link_libraries(zprx PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,zprx_core>)
target_link_options(zprx PRIVATE -Wl,--dynamic-list=${ZPRX_EXPORTS_LIST})
zprx_warnings(zprx)
