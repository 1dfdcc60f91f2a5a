# The overlay menu's TrueType font, carried in the program (Debian's fonts-rocknroll).
find_file(ZPRX_MENU_FONT_FILE RocknRollOne-Regular.ttf PATHS /usr/share/fonts/truetype/rocknroll
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(ZPRX_MENU_FONT_FILE)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/menu/menu.cpp PROPERTIES
    COMPILE_DEFINITIONS "ZPRX_MENU_FONT=\"${ZPRX_MENU_FONT_FILE}\"" OBJECT_DEPENDS ${ZPRX_MENU_FONT_FILE})
else()
  message(WARNING "fonts-rocknroll is not installed: the overlay menu uses ImGui's own font")
endif()
