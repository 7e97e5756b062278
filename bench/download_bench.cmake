# Own main; the loopback server and the HTTP client.
target_link_libraries(${name} PRIVATE orvane_http orvane_test_server orvane_test_support)
