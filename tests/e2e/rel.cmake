# A REL module linked at run time by the program's own OSLink: main.dol is linked once with a
# stand-in for the module, the module is built against those symbol addresses, and main.dol
# is linked again carrying it. main.dol's addresses do not move: the module sits at a fixed
# address of its own.
set(rel_src ${PROJECT_SOURCE_DIR}/tests/guest/rel)
set(rel_bin ${CMAKE_CURRENT_BINARY_DIR}/rel)
zprx_ppc_object(rel_main_obj ${rel_src}/rel_main.c)
zprx_ppc_object(rel_link_obj ${rel_src}/os_link.c)
zprx_ppc_object(rel_blob_empty ${rel_src}/blob_empty.s)
zprx_ppc_object(rel_module_obj ${rel_src}/rel_module.c)
zprx_twin_support(rel_zprx_support rel_qemu_support)
add_custom_command(OUTPUT ${rel_bin}/rel_module.rel
  COMMAND ${CMAKE_COMMAND} -E make_directory ${rel_bin}
  COMMAND ${ZPRX_PPC_LD} --no-warn-rwx-segments -T ${PROJECT_SOURCE_DIR}/tools/ppc/twin.ld
          -o ${rel_bin}/stage1.elf ${rel_main_obj} ${rel_link_obj} ${rel_blob_empty} ${rel_zprx_support}
  COMMAND mkrel --id 5 --dol-elf ${rel_bin}/stage1.elf ${rel_module_obj} ${rel_bin}/rel_module.rel
  DEPENDS ${rel_main_obj} ${rel_link_obj} ${rel_blob_empty} ${rel_module_obj} ${rel_zprx_support} mkrel
          ${PROJECT_SOURCE_DIR}/tools/ppc/twin.ld
  VERBATIM)
add_custom_command(OUTPUT ${rel_bin}/blob.o
  COMMAND ${ZPRX_PPC_AS} -I ${rel_bin} -o ${rel_bin}/blob.o ${rel_src}/blob.s
  DEPENDS ${rel_src}/blob.s ${rel_bin}/rel_module.rel VERBATIM)
zprx_add_twin_program(e2e_rel SOURCES ${rel_src}/rel_main.c ${rel_src}/os_link.c OBJECTS ${rel_bin}/blob.o)
zprx_add_recompiled_module(e2e_rel_module DIR ${rel_bin}/run DOL ${e2e_rel_DOL} ELF ${e2e_rel_ELF}
                           RELS ${rel_bin}/rel_module.rel)
add_test(NAME e2e.e2e_rel
  COMMAND ${CMAKE_COMMAND} -DZPRX=${rel_bin}/run/zprx -DDOL=${e2e_rel_DOL} -DQEMU_PPC=${ZPRX_QEMU_PPC}
          -DQEMU_ELF=${e2e_rel_QEMU} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_twin.cmake
  WORKING_DIRECTORY ${rel_bin}/run)
set_tests_properties(e2e.e2e_rel PROPERTIES LABELS e2e)
