# Every third-party library comes from a Debian package that scripts/setup installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(tl-expected REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
# Debian 12 libzip-dev CMake files name tools it does not ship: use pkg-config.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(date REQUIRED)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# ICU's i18n part: the host time zone and its offsets (local dates).
pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)

if(NOT ORVANE_FUZZ)
  find_package(GTest REQUIRED)
  find_package(nlohmann_json REQUIRED)
  if(NOT ORVANE_SANITIZE)
    find_package(benchmark REQUIRED)
    # Yardsticks of the JSON benchmark only; the program never links them.
    find_package(RapidJSON REQUIRED)
    find_package(simdjson REQUIRED)
  endif()
endif()
