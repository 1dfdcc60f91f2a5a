# The overlay menu's TrueType font, carried in the program.
include(MenuFont)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/menu/menu.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZPRX_MENU_FONT=\"${ZPRX_MENU_FONT_FILE}\"" OBJECT_DEPENDS ${ZPRX_MENU_FONT_FILE})
