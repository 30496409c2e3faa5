# The ground helpers every tab uses: the text catalogue, the payload forms, the log text view and the
# send boxes' wrap of long lines.
foreach(name test_catalogue test_payload test_log_text_view test_long_line_wrap)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS common)
endforeach()
