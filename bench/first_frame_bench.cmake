# Own main; runs the real program and the minimal SDL2 + Dear ImGui program on the display.
add_executable(minimal_imgui_window ${CMAKE_CURRENT_SOURCE_DIR}/minimal_imgui_window.cpp)
target_link_libraries(minimal_imgui_window PRIVATE PkgConfig::IMGUI SDL2::SDL2 OpenGL::GL)
pkg_check_modules(X11_FOR_BENCH REQUIRED IMPORTED_TARGET x11)
# The journeys' box (tests/e2e/e2e_support.h) answers orvane's update check.
target_link_libraries(${name} PRIVATE orvane_test_support orvane_platform orvane_test_server orvane_msi_test_support
  orvane_webview2_test_support GTest::gtest PkgConfig::IMGUI PkgConfig::X11_FOR_BENCH)
target_compile_definitions(${name} PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>"
  MINIMAL_BINARY="$<TARGET_FILE:minimal_imgui_window>")
add_dependencies(${name} orvane minimal_imgui_window)
target_compile_definitions(${name} PRIVATE ORVANE_PROGRAM_RUNNER_STANDIN="$<TARGET_FILE:program_runner_standin>"
  ORVANE_MSIEXEC_STANDIN="$<TARGET_FILE:msiexec_standin>")
