# The window shell: the main window (menus, tabs, stored settings) and the whole-window language
# refresh, the latter exercised with live connections and virtual ports.
corvane_add_test(test_main_window ${CMAKE_CURRENT_LIST_DIR}/test_main_window.cpp LABELS app)
corvane_add_test(test_language_switch ${CMAKE_CURRENT_LIST_DIR}/test_language_switch.cpp LABELS app TIMEOUT 120)
target_link_libraries(test_language_switch PRIVATE vport_test_support)
set_tests_properties(test_language_switch PROPERTIES FIXTURES_REQUIRED vport_children)
