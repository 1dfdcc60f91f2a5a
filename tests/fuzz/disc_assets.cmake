# The disc readers: image and file table, main.dol from a disc, PRS, GVR and the game's font.
# Their seeds come from the fixtures: main.dol, a REL module and a disc image made of them.
add_executable(disc_seeds ${CMAKE_CURRENT_LIST_DIR}/disc_seeds.cpp)
target_link_libraries(disc_seeds PRIVATE zprx_discfixture zprx_prsfixture)
zprx_warnings(disc_seeds)
set(disc_seed_dir ${CMAKE_CURRENT_BINARY_DIR}/disc_fixtures)
set(disc_seed_files)
foreach(name disc.iso stage.prs menu.prs menu.gvm font.bin)
  list(APPEND disc_seed_files ${disc_seed_dir}/${name})
endforeach()
add_custom_command(OUTPUT ${disc_seed_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${disc_seed_dir}
  COMMAND disc_seeds ${GUEST_HELLO_DOL} ${GUEST_STAGE_REL} ${disc_seed_dir}
  DEPENDS disc_seeds ${GUEST_HELLO_DOL} ${GUEST_STAGE_REL} VERBATIM)
list(GET disc_seed_files 0 seed_disc)
list(GET disc_seed_files 1 seed_packed_rel)
list(GET disc_seed_files 2 seed_packed_art)
list(GET disc_seed_files 3 seed_archive)
list(GET disc_seed_files 4 seed_font)

set(here ${CMAKE_CURRENT_LIST_DIR})
zprx_add_fuzzer(NAME disc_image SOURCES ${here}/disc_image_fuzz.cpp LIBS zprx_assets SEEDS ${seed_disc})
zprx_add_fuzzer(NAME disc_dol SOURCES ${here}/disc_dol_fuzz.cpp LIBS zprx_assets zprx_discfixture
                SEEDS ${GUEST_HELLO_DOL} ${e2e_switch_DOL})
zprx_add_fuzzer(NAME prs SOURCES ${here}/prs_fuzz.cpp LIBS zprx_assets SEEDS ${seed_packed_rel} ${seed_packed_art})
zprx_add_fuzzer(NAME gvr SOURCES ${here}/gvr_fuzz.cpp LIBS zprx_assets SEEDS ${seed_archive})
zprx_add_fuzzer(NAME game_font SOURCES ${here}/game_font_fuzz.cpp LIBS zprx_assets zprx_discfixture SEEDS ${seed_font})
