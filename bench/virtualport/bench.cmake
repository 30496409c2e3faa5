# Benchmarks of the virtual port manager (monitor ingest, idle cost, create/delete churn, the tab
# under flood) use the virtual port tests' folders and child listing.
if(TARGET vport_test_support)
  foreach(name bench_vport_ingest bench_vport_idle bench_vport_churn bench_vport_tab)
    target_link_libraries(${name} PRIVATE vport_test_support)
  endforeach()
endif()
