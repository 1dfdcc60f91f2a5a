# The overlay menu's TrueType font, RocknRoll One, carried in the program: Debian's
# fonts-rocknroll holds it. A build without it stops here; the menu never falls back to
# ImGui's own font.
set(ZPRX_MENU_FONT_DIR /usr/share/fonts/truetype/rocknroll CACHE PATH "Folder of the overlay menu's font")
find_file(ZPRX_MENU_FONT_FILE RocknRollOne-Regular.ttf PATHS ${ZPRX_MENU_FONT_DIR} NO_DEFAULT_PATH NO_CACHE)
if(NOT ZPRX_MENU_FONT_FILE)
  message(FATAL_ERROR "The overlay menu's font RocknRollOne-Regular.ttf is not in ${ZPRX_MENU_FONT_DIR}: "
                      "install Debian's fonts-rocknroll (scripts/setup-deps does)")
endif()
