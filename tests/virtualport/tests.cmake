# Tests of the virtual port subsystem. They run real socat in folders of their own and a stand-in
# socat (below) where a child must misbehave.
add_executable(vport_standin_socat ${CMAKE_CURRENT_LIST_DIR}/standin_socat.cpp)
# A second copy of the tool holding a pair of its own.
add_executable(vport_pair_holder ${CMAKE_CURRENT_LIST_DIR}/vport_pair_holder.cpp)
target_link_libraries(vport_pair_holder PRIVATE corvane_core)

add_library(vport_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/vport_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vport_test_support.h)
target_include_directories(vport_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vport_test_support PUBLIC corvane_test_support)
target_compile_definitions(vport_test_support PRIVATE VPORT_STANDIN_SOCAT="$<TARGET_FILE:vport_standin_socat>"
  VPORT_PAIR_HOLDER="$<TARGET_FILE:vport_pair_holder>")
add_dependencies(vport_test_support vport_standin_socat vport_pair_holder)

file(GLOB VPORT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(source ${VPORT_TESTS})
  get_filename_component(name ${source} NAME_WE)
  # "threads": the monitors and child watchers also run under ThreadSanitizer.
  corvane_add_test(${name} ${source} LABELS virtualport threads TIMEOUT 120)
  target_link_libraries(${name} PRIVATE vport_test_support)
endforeach()

# Whatever a crashed or killed test left behind goes after the tests (only that of dead pids).
add_executable(vport_cleanup ${CMAKE_CURRENT_LIST_DIR}/vport_cleanup.cpp)
add_test(NAME vport_leftover_cleanup COMMAND vport_cleanup)
set_tests_properties(vport_leftover_cleanup PROPERTIES FIXTURES_CLEANUP vport_children LABELS virtualport)
foreach(source ${VPORT_TESTS})
  get_filename_component(name ${source} NAME_WE)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED vport_children)
endforeach()

# The long-name case again on a real X server (Xvfb), where the window manager protocol decides
# the window's size, when xvfb-run is there.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME test_virtual_port_tab_x11
    COMMAND ${XVFB_RUN} -a $<TARGET_FILE:test_virtual_port_tab> long_pair_name_is_cut_short)
  set_tests_properties(test_virtual_port_tab_x11 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;${CORVANE_SANITIZER_ENV}"
    LABELS virtualport TIMEOUT 120 FIXTURES_REQUIRED vport_children)
endif()
