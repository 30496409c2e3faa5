# Soak and fault tests: bounded churn against the running tabs. "threads" also runs them under
# ThreadSanitizer, which takes a fifth of each count (CORVANE_SOAK_SCALE=1 for the full run).
foreach(name test_soak_message)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS soak threads TIMEOUT 240)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
