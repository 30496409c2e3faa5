# Benchmarks of the virtual port manager: monitor ingest, idle cost, create/delete churn.
foreach(name bench_vport_ingest bench_vport_idle bench_vport_churn bench_vport_tab)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE corvane_core)
  if(TARGET vport_test_support)
    target_link_libraries(${name} PRIVATE vport_test_support)
  endif()
endforeach()
