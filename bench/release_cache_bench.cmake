target_link_libraries(${name} PRIVATE orvane_release benchmark::benchmark_main)
