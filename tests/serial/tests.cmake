# The serial tab's tests. The handle test runs a reader and a writer thread on one port and a close
# racing a blocked read, so it is also one of the ThreadSanitizer runs ("threads").
corvane_add_test(test_serial_port_handle ${CMAKE_CURRENT_LIST_DIR}/test_serial_port_handle.cpp LABELS "serial;threads")
corvane_add_test(test_serial_text ${CMAKE_CURRENT_LIST_DIR}/test_serial_text.cpp LABELS serial)
corvane_add_test(test_serial_tab ${CMAKE_CURRENT_LIST_DIR}/test_serial_tab.cpp LABELS serial)
corvane_add_test(test_serial_lines ${CMAKE_CURRENT_LIST_DIR}/test_serial_lines.cpp LABELS serial)
# Sends run on the port's worker threads while the window goes on and closes: a ThreadSanitizer run too.
corvane_add_test(test_serial_send ${CMAKE_CURRENT_LIST_DIR}/test_serial_send.cpp LABELS "serial;threads")
