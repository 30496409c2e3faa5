# The discovery rules on made-up listings need no namespace.
corvane_add_test(test_discovery_rules ${CMAKE_CURRENT_LIST_DIR}/test_discovery_rules.cpp LABELS discovery)

# Discovery tests that list real interfaces run inside a network namespace made for them, with
# known links and addresses. The fixture's cleanup runs even when a test fails or times out.
set(CORVANE_DISCOVERY_FIXTURE ${CMAKE_CURRENT_LIST_DIR}/netns_fixture.sh)
# One state file per build folder: two builds running at once each get a namespace of their own.
set(CORVANE_DISCOVERY_STATE ${CMAKE_CURRENT_BINARY_DIR}/discovery-netns.name)

add_test(NAME discovery_netns_setup COMMAND bash ${CORVANE_DISCOVERY_FIXTURE} setup ${CORVANE_DISCOVERY_STATE})
set_tests_properties(discovery_netns_setup PROPERTIES FIXTURES_SETUP discovery_netns LABELS discovery TIMEOUT 60)
add_test(NAME discovery_netns_cleanup COMMAND bash ${CORVANE_DISCOVERY_FIXTURE} cleanup ${CORVANE_DISCOVERY_STATE})
set_tests_properties(discovery_netns_cleanup PROPERTIES FIXTURES_CLEANUP discovery_netns LABELS discovery TIMEOUT 60)

add_library(corvane_discovery_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/netns_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/netns_support.h)
target_include_directories(corvane_discovery_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corvane_discovery_test_support PUBLIC corvane_test_support)

# Like corvane_add_test, but started inside the namespace by the fixture script.
function(corvane_add_netns_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE corvane_discovery_test_support)
  add_test(NAME ${name}
    COMMAND bash ${CORVANE_DISCOVERY_FIXTURE} run ${CORVANE_DISCOVERY_STATE} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 180
    FIXTURES_REQUIRED discovery_netns
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${CORVANE_SANITIZER_ENV}"
    LABELS "discovery;threads")
endfunction()

corvane_add_netns_test(test_discovery_worker ${CMAKE_CURRENT_LIST_DIR}/test_discovery_worker.cpp)
corvane_add_netns_test(test_device_tab ${CMAKE_CURRENT_LIST_DIR}/test_device_tab.cpp)
