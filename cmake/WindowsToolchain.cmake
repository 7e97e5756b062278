# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, which
# std::thread needs). The libraries built from Debian's sources live in a prefix outside the
# clone, given as ORVANE_WINDOWS_PREFIX (scripts/setup-windows prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile projects re-read this file without the cache; pass the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WINDOWS_PREFIX)
if(NOT ORVANE_WINDOWS_PREFIX AND DEFINED ENV{ORVANE_WINDOWS_PREFIX})
  set(ORVANE_WINDOWS_PREFIX "$ENV{ORVANE_WINDOWS_PREFIX}")
endif()

# Find only the target's files: never a header or library of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(ORVANE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORVANE_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything links statically; zlib's package also ships an import library, which the find
# module would prefer.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

# pkg-config reads only the target's .pc files, never the build machine's.
if(ORVANE_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVANE_WINDOWS_PREFIX}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/x86_64-w64-mingw32/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
