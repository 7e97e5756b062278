target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/native/inventory_store/store_records.cpp)
target_link_libraries(${name} PRIVATE orvane_inventory_store benchmark::benchmark_main)
