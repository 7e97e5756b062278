# Own main; runs the real program and the minimal SDL2 + Dear ImGui program on the display.
add_executable(minimal_imgui_window ${CMAKE_CURRENT_SOURCE_DIR}/minimal_imgui_window.cpp)
target_link_libraries(minimal_imgui_window PRIVATE PkgConfig::IMGUI SDL2::SDL2 OpenGL::GL)
pkg_check_modules(X11_FOR_BENCH REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${name} PRIVATE orvane_test_support orvane_platform PkgConfig::X11_FOR_BENCH)
target_compile_definitions(${name} PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>"
  MINIMAL_BINARY="$<TARGET_FILE:minimal_imgui_window>")
add_dependencies(${name} orvane minimal_imgui_window)
