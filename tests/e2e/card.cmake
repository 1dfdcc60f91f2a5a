# A console program that writes a memory-card page over EXI channel 0 and reads it back,
# run twice on one card file: the second run reads what the first wrote, and the card,
# formatted when the first run created it, passes the independent image checker.
set(card_src ${PROJECT_SOURCE_DIR}/tests/guest/card)
set(card_dir ${CMAKE_CURRENT_BINARY_DIR}/card)
zprx_add_guest_dol(guest_card_page SOURCES ${card_src}/card_page.c ${card_src}/card_exi.c)
zprx_add_recompiled_module(guest_card_page_module DIR ${card_dir} DOL ${guest_card_page_DOL} ELF ${guest_card_page_ELF})
find_program(ZPRX_PYTHON3 NAMES python3 REQUIRED)

set(card_file ${card_dir}/saves/MemoryCardA.raw)
add_test(NAME e2e.card_fresh COMMAND ${CMAKE_COMMAND} -E rm -rf ${card_dir}/saves)
set_tests_properties(e2e.card_fresh PROPERTIES LABELS e2e FIXTURES_SETUP card_fresh)
set(card_prev card_fresh)
foreach(run first second)
  add_test(NAME e2e.card_${run}
    COMMAND ${CMAKE_COMMAND} -DZPRX=${card_dir}/zprx -DDOL=${guest_card_page_DOL}
            -DEXPECTED=${card_src}/card_${run}.expected "-DRUN_ENV=ZPR_CARD=${card_file};ZPR_CARD_FORMATTED=1"
            -DTIMEOUT=30 -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_expected.cmake
    WORKING_DIRECTORY ${card_dir})
  set_tests_properties(e2e.card_${run} PROPERTIES LABELS e2e FIXTURES_REQUIRED ${card_prev} FIXTURES_SETUP card_${run})
  set(card_prev card_${run})
endforeach()
add_test(NAME e2e.card_checksums COMMAND ${ZPRX_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/devices/card_check.py ${card_file} --formatted)
set_tests_properties(e2e.card_checksums PROPERTIES LABELS e2e FIXTURES_REQUIRED card_second)
