# The ground helpers every tab uses: the text catalogue and the payload forms.
foreach(name test_catalogue test_payload)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS common)
endforeach()
