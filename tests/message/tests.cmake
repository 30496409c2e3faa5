# The message tab's exit test runs a helper program of its own and checks how it ends.
add_executable(message_exit_helper ${CMAKE_CURRENT_LIST_DIR}/message_exit_helper.cpp)
target_link_libraries(message_exit_helper PRIVATE corvane_test_support)
corvane_add_test(test_message_exit ${CMAKE_CURRENT_LIST_DIR}/test_message_exit.cpp LABELS message threads TIMEOUT 300)
target_compile_definitions(test_message_exit PRIVATE MESSAGE_EXIT_HELPER="$<TARGET_FILE:message_exit_helper>")
add_dependencies(test_message_exit message_exit_helper)

# The descriptor limit is lowered in a helper process of its own, never in the test's.
add_executable(message_fd_limit_helper ${CMAKE_CURRENT_LIST_DIR}/message_fd_limit_helper.cpp)
target_link_libraries(message_fd_limit_helper PRIVATE corvane_test_support)
corvane_add_test(test_message_limits ${CMAKE_CURRENT_LIST_DIR}/test_message_limits.cpp LABELS message threads TIMEOUT 180)
target_compile_definitions(test_message_limits PRIVATE MESSAGE_FD_LIMIT_HELPER="$<TARGET_FILE:message_fd_limit_helper>")
add_dependencies(test_message_limits message_fd_limit_helper)

# The tests with socket worker threads; "threads" also runs them under ThreadSanitizer.
foreach(name test_message_server test_message_client test_message_udp test_message_send)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS message threads TIMEOUT 120)
endforeach()

# The text rules, the decoding of received bytes, the tab as built and its log.
foreach(name test_message_text test_message_decode test_message_layout test_message_log test_message_table)
  corvane_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LABELS message)
endforeach()
