# Soak and fault tests: bounded churn against the running tabs. "threads" also runs them under
# ThreadSanitizer, which takes a fifth of each count (CORVANE_SOAK_SCALE=1 for the full run).
foreach(name test_soak_message test_soak_vport)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS soak threads TIMEOUT 240)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
# The virtual port fixtures (folders, child listing) and the cleanup of what a killed run left.
target_link_libraries(test_soak_vport PRIVATE vport_test_support)
set_tests_properties(test_soak_vport PROPERTIES FIXTURES_REQUIRED vport_children)
