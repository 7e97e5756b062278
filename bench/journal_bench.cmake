target_link_libraries(${name} PRIVATE orvane_transaction nlohmann_json::nlohmann_json)
