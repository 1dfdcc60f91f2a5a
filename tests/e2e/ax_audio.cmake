# A console program mixes a voice from ARAM through the DSP's command lists and streams the
# result by audio DMA; the audio dump must hold the expected waveform, checked by Python.
set(ax_src ${PROJECT_SOURCE_DIR}/tests/guest/audio)
set(ax_dir ${CMAKE_CURRENT_BINARY_DIR}/ax_audio)
zprx_add_guest_dol(guest_ax_voice SOURCES ${ax_src}/ax_voice.c)
zprx_add_recompiled_module(guest_ax_voice_module DIR ${ax_dir} DOL ${guest_ax_voice_DOL} ELF ${guest_ax_voice_ELF})
find_program(ZPRX_PYTHON3 NAMES python3 REQUIRED)

add_test(NAME e2e.ax_voice_run
  COMMAND ${CMAKE_COMMAND} -DZPRX=${ax_dir}/zprx -DDOL=${guest_ax_voice_DOL} -DEXPECTED=${ax_src}/ax_voice.expected
          "-DRUN_ENV=ZPR_AUDIO_DUMP=${ax_dir}/audio.raw" -DTIMEOUT=30
          -P ${CMAKE_CURRENT_LIST_DIR}/scripts/run_expected.cmake
  WORKING_DIRECTORY ${ax_dir})
set_tests_properties(e2e.ax_voice_run PROPERTIES LABELS e2e FIXTURES_SETUP ax_voice_dump)
add_test(NAME e2e.ax_voice_dump COMMAND ${ZPRX_PYTHON3} ${ax_src}/ax_voice_check.py ${ax_dir}/audio.raw)
set_tests_properties(e2e.ax_voice_dump PROPERTIES LABELS e2e FIXTURES_REQUIRED ax_voice_dump)
