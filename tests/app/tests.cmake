# The window shell: the main window (menus, tabs, stored settings, geometry, keys) and the
# whole-window language refresh, the latter exercised with live connections and virtual ports.

# Geometry and input need a real X server: Qt's offscreen plugin has a fixed 800x600 screen. Each
# listed screen size runs the program once, on an Xvfb of its own (tests/support/xvfb_screen.sh);
# the test is named after the screen when there are several.
function(corvane_add_x_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SCREENS;SOURCES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvane_test_support)
  target_compile_definitions(${name} PRIVATE CORVANE_BINARY="$<TARGET_FILE:corvane>")
  add_dependencies(${name} corvane)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  list(LENGTH ARG_SCREENS screen_count)
  foreach(screen ${ARG_SCREENS})
    set(test_name ${name})
    if(screen_count GREATER 1)
      set(test_name ${name}_${screen})
    endif()
    add_test(NAME ${test_name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/xvfb_screen.sh ${screen} $<TARGET_FILE:${name}>)
    set_tests_properties(${test_name} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${CORVANE_SANITIZER_ENV}" LABELS "${ARG_LABELS}")
  endforeach()
endfunction()

corvane_add_x_test(test_main_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_main_window.cpp
  SCREENS 1920x1080 LABELS app)
corvane_add_x_test(test_window_on_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_window_on_screen.cpp
  SCREENS 1920x1080 1366x768 LABELS app)
corvane_add_x_test(test_window_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_window_keys.cpp
  SCREENS 1920x1080 LABELS app)
target_link_libraries(test_window_keys PRIVATE vport_test_support)
set_tests_properties(test_window_keys PROPERTIES FIXTURES_REQUIRED vport_children)
corvane_add_test(test_command_line ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp LABELS app)
target_compile_definitions(test_command_line PRIVATE CORVANE_PROJECT_VERSION="${PROJECT_VERSION}")
corvane_add_test(test_language_switch ${CMAKE_CURRENT_LIST_DIR}/test_language_switch.cpp LABELS app TIMEOUT 120)
target_link_libraries(test_language_switch PRIVATE vport_test_support)
set_tests_properties(test_language_switch PROPERTIES FIXTURES_REQUIRED vport_children)

# Qt's translations and the missing-font notice: once with the machine's fonts, once with a
# fontconfig that sees only DejaVu, which has no Chinese.
corvane_add_test(test_locale_support ${CMAKE_CURRENT_LIST_DIR}/test_locale_support.cpp LABELS app)
set(CORVANE_LATIN_ONLY_FONTS ${CMAKE_CURRENT_BINARY_DIR}/latin_only_fonts/fonts.conf)
file(WRITE ${CORVANE_LATIN_ONLY_FONTS} "<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${CMAKE_CURRENT_BINARY_DIR}/latin_only_fonts/cache</cachedir>
</fontconfig>
")
add_test(NAME test_locale_support_without_chinese_font COMMAND test_locale_support)
set_tests_properties(test_locale_support_without_chinese_font PROPERTIES TIMEOUT 300 LABELS app
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${CORVANE_LATIN_ONLY_FONTS};${CORVANE_SANITIZER_ENV}")
