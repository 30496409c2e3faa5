# The whole-window language refresh, exercised with live connections and virtual ports.
corvane_add_test(test_language_switch ${CMAKE_CURRENT_LIST_DIR}/test_language_switch.cpp LABELS i18n TIMEOUT 120)
target_link_libraries(test_language_switch PRIVATE vport_test_support)
set_tests_properties(test_language_switch PROPERTIES FIXTURES_REQUIRED vport_children)
