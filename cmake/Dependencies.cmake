# Every third-party library comes from a Debian package that scripts/setup installs.
find_package(Threads REQUIRED)
find_package(tl-expected REQUIRED)
find_package(fmt REQUIRED)
if(WIN32)
  # Built from Debian's sources into the cache outside the clone (scripts/setup-windows,
  # docs/windows-libraries.md), as static libraries only.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
if(WIN32)
  # What the modules of the Windows build so far need (CMakeLists.txt), and the tests. Static
  # libraries only: pkg-config's -lz would otherwise find zlib's import library.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  find_package(GTest REQUIRED)
  find_package(CURL REQUIRED)
  find_package(ZLIB REQUIRED)
  # The user interface's window, drawing and text (ui/gui); no librsvg (the SVG pictures are
  # rendered at build time, ui/gui/CMakeLists.txt) and no ICU (platform's time zone).
  find_package(SDL2 REQUIRED)
  find_package(OpenGL REQUIRED)
  find_package(Freetype REQUIRED)
  # The static FreeType needs zlib after it.
  set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  return()
endif()
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(date REQUIRED)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
# ICU's i18n part: the host time zone and its offsets (local dates).
pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)

if(NOT ORVANE_FUZZ)
  find_package(GTest REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(benchmark REQUIRED)
  # Yardsticks of the JSON benchmark only; the program never links them.
  find_package(RapidJSON REQUIRED)
  find_package(simdjson REQUIRED)
endif()
