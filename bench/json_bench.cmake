target_link_libraries(${name} PRIVATE orvane_json nlohmann_json::nlohmann_json)
