target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/native/inventory_store/store_records.cpp)
target_link_libraries(${name} PRIVATE orvane_json orvane_inventory_store nlohmann_json::nlohmann_json simdjson::simdjson)
target_include_directories(${name} SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
