# Soak and fault tests: bounded churn against the running tabs. "threads" also runs them under
# ThreadSanitizer, which takes a fifth of each count (CORVANE_SOAK_SCALE=1 for the full run).
foreach(name test_soak_message test_soak_vport)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS soak threads TIMEOUT 240)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
# The virtual port fixtures (folders, child listing) and the cleanup of what a killed run left.
target_link_libraries(test_soak_vport PRIVATE vport_test_support)
set_tests_properties(test_soak_vport PROPERTIES FIXTURES_REQUIRED vport_children)

# The exit test runs a helper program of its own and checks how it ends.
add_executable(soak_exit_helper ${CMAKE_CURRENT_LIST_DIR}/soak_exit_helper.cpp)
target_include_directories(soak_exit_helper PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(soak_exit_helper PRIVATE corvane_test_support)
corvane_add_test(test_soak_exit ${CMAKE_CURRENT_LIST_DIR}/test_soak_exit.cpp LABELS soak threads TIMEOUT 120)
target_include_directories(test_soak_exit PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(test_soak_exit PRIVATE SOAK_EXIT_HELPER="$<TARGET_FILE:soak_exit_helper>")
add_dependencies(test_soak_exit soak_exit_helper)

# A thousand clients and a UDP flood load the machine enough to stretch the timing margins of
# tests running beside them; this one runs alone.
set_tests_properties(test_soak_message PROPERTIES RUN_SERIAL TRUE)
