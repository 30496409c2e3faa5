# The ground helpers every tab uses: the text catalogue, the payload forms and the log text view.
foreach(name test_catalogue test_payload test_log_text_view)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS common)
endforeach()
