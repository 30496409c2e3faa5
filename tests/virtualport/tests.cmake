# Tests of the virtual port subsystem. They run real socat in folders of their own and a stand-in
# socat (below) where a child must misbehave.
add_executable(vport_standin_socat ${CMAKE_CURRENT_LIST_DIR}/standin_socat.cpp)

add_library(vport_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/vport_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vport_test_support.h)
target_include_directories(vport_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vport_test_support PUBLIC corvane_test_support)
target_compile_definitions(vport_test_support PRIVATE VPORT_STANDIN_SOCAT="$<TARGET_FILE:vport_standin_socat>")
add_dependencies(vport_test_support vport_standin_socat)

file(GLOB VPORT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(source ${VPORT_TESTS})
  get_filename_component(name ${source} NAME_WE)
  corvane_add_test(${name} ${source} LABELS virtualport TIMEOUT 120)
  target_link_libraries(${name} PRIVATE vport_test_support)
endforeach()
