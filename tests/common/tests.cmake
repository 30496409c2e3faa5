# The ground helpers every tab uses: the text catalogue, the payload forms, the log text view and the
# send boxes' wrap of long lines.
foreach(name test_catalogue test_payload test_log_text_view test_long_line_wrap)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS common)
endforeach()
# The view's use of the X selection (middle-click paste) again on an Xvfb of its own.
add_test(NAME test_log_text_view_x11
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/xvfb_screen.sh 1024x768 $<TARGET_FILE:test_log_text_view>
  view_middle_click_pastes_the_selection)
set_tests_properties(test_log_text_view_x11 PROPERTIES TIMEOUT 120 LABELS common ENVIRONMENT "${CORVANE_SANITIZER_ENV}")
