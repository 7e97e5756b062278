# Own main; the program's update check against the loopback service, beside plain libcurl.
target_link_libraries(${name} PRIVATE orvane_backend orvane_source orvane_release orvane_http orvane_platform
  orvane_test_server orvane_test_support CURL::libcurl)
