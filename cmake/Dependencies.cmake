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
if(WIN32)
  # What the modules of the Windows build so far need (CMakeLists.txt), and the tests.
  find_package(GTest REQUIRED)
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)
  find_package(ZLIB REQUIRED)
  return()
endif()
find_package(PkgConfig REQUIRED)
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
