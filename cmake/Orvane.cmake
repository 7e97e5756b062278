# Project-wide build helpers. Each source folder declares its module with
# orvane_library(); each test folder with orvane_test(); fuzz targets with orvane_fuzz().
# Sources are picked up by glob, so adding a .cpp file needs no edit here.

add_library(orvane_options INTERFACE)
# The compilers' options are for C and C++: the embedded files' assembler sources
# (orvane_embed) take none of them (clang calls an unused one an error under -Werror).
set(ORVANE_C_CXX "$<COMPILE_LANGUAGE:C,CXX>")
# -pthread everywhere (it defines _REENTRANT), so the one precompiled test header fits every
# test executable, those that pull it in through SDL included.
target_compile_options(orvane_options INTERFACE "$<${ORVANE_C_CXX}:-Wall;-Wextra;-Wno-missing-field-initializers;-pthread>")
if(ORVANE_WERROR)
  target_compile_options(orvane_options INTERFACE "$<${ORVANE_C_CXX}:-Werror>")
endif()
# g++ 12 at -O3 reports copies inside std::string as overlapping, string members of
# moved-from records as uninitialised, the memcmp of sorting byte vectors as reading past any
# object, the inlined growth of a std::string as writing past it and a copy out of an array of
# strings as reaching past that array (known false positives of its inliner); optimised builds
# leave those five out, the debug and sanitizer builds keep them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orvane_options INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overread
      -Wno-stringop-overflow -Wno-array-bounds>)
endif()
target_include_directories(orvane_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(orvane_options INTERFACE Threads::Threads)

if(WIN32)
  if(ORVANE_SANITIZE OR ORVANE_FUZZ)
    message(FATAL_ERROR "mingw-w64 has no sanitizers: the Windows build takes neither ORVANE_SANITIZE nor ORVANE_FUZZ")
  endif()
  # Windows 10's interfaces. Every executable is linked statically (the C++ runtime, winpthread
  # and the libraries), so it runs with no DLL of ours beside it.
  target_compile_definitions(orvane_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  # A unity batch of test files has more sections than PE/COFF's 32,767 for one object.
  target_compile_options(orvane_options INTERFACE "$<${ORVANE_C_CXX}:-Wa,-mbig-obj>")
  add_link_options(-static)
  # ctest runs each test executable through Wine in a prefix of its own, under
  # <build>/prefixes (scripts/wine-test), so that tests run side by side.
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(ORVANE_WINE wine)
    if(ORVANE_WINE)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-test ${ORVANE_WINE} ${PROJECT_BINARY_DIR}/prefixes)
    else()
      message(STATUS "No wine: the tests build, but ctest cannot run them here")
    endif()
  endif()
endif()

if(ORVANE_SANITIZE)
  add_compile_options("$<${ORVANE_C_CXX}:-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=all;-O1>")
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang")
  endif()
  add_compile_options("$<${ORVANE_C_CXX}:-fsanitize=fuzzer-no-link,address,undefined;-fno-omit-frame-pointer;-O1;-gline-tables-only>")
  add_link_options(-fsanitize=address,undefined)
endif()

# orvane_unity(<target> <batch size>)
# With ORVANE_UNITY the target's files compile in unity batches (0: all in one), so that the
# headers they share are read and their inline code generated once per batch. Helpers in one
# file's anonymous namespace must then not share a name with another file's of the target.
function(orvane_unity target batch)
  if(ORVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# orvane_unoptimised_test(<target>)
# With ORVANE_UNOPTIMISED_TESTS a test executable's own code compiles at -O0 beside the
# program's optimised libraries (the sanitizer build's -O1, the Windows Release): it is checked,
# not timed, and compiles in about half the time. The shared precompiled header takes it too, so
# that every test executable can reuse it. The test servers, the fixtures' support libraries
# and the journeys, which do the tests' heavy work (TLS, pictures compared pixel by pixel),
# stay optimised. Under the sanitizers the tests' own code also leaves out UBSan's alignment
# and null checks of every access, a third of its compile time: the program's libraries keep
# them, and a null access in a test still stops it (AddressSanitizer reports the fault).
# The test build compiles the benchmarks this way too; it never runs them.
function(orvane_unoptimised_test target)
  if(ORVANE_UNOPTIMISED_TESTS)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-O0>")
    if(ORVANE_SANITIZE)
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=alignment,null>")
    endif()
  endif()
endfunction()

# orvane_test_linker(<target>)
# Test executables link with lld when the toolchain has it (scripts/setup installs it): GNU ld
# took tens of seconds for each statically linked Windows test executable, lld under one, and
# it is several times faster on Linux too. The program itself keeps GNU ld, the linker it
# ships from. mingw-w64's g++ looks for lld beside its own linker (scripts/setup names it).
if(WIN32)
  find_program(ORVANE_TEST_LLD x86_64-w64-mingw32-ld.lld)
else()
  find_program(ORVANE_TEST_LLD ld.lld)
endif()
function(orvane_test_linker target)
  if(ORVANE_TEST_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# orvane_test_switches(<target>)
# A test executable takes the test switches (platform/test_switches.h): on Windows it is linked
# with the library that names them, which no other executable gets (platform/CMakeLists.txt);
# on Linux every program has them anyway.
function(orvane_test_switches target)
  set_target_properties(${target} PROPERTIES ORVANE_TEST_SWITCHES ON)
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt.
function(orvane_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orvane_library(<target> [DEPS <targets...>] [EXCLUDE <file names...>])
# A static library of every .cpp in the current folder but those EXCLUDE names (an
# interface library while the folder has only headers).
function(orvane_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC orvane_options ${ARG_DEPS})
    orvane_unity(${target} 0)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE orvane_options ${ARG_DEPS})
  endif()
endfunction()

# orvane_embed(<target> <symbol> <file> [<symbol> <file> ...])
# Compiles each file's bytes into the target with the assembler's .incbin, so the build never
# turns them into source arrays. C++ declares them with ORVANE_EMBEDDED(<symbol>)
# (ui/gui/embedded.h): the bytes run from <symbol> to <symbol>_end, and a 0 byte follows.
# They are a file of assembly of their own rather than asm statements in C++: PE/COFF's
# assembler has no section stack (.previous, .pushsection), so an asm statement could not give
# the compiler back the section it was in. The file is preprocessed (.S), so that the compilers
# take CMake's dependency options for it.
function(orvane_embed target)
  if(WIN32)
    set(section ".section .rdata,\"dr\"")
  else()
    set(section ".section .rodata")
  endif()
  set(text "")
  set(files "")
  set(args ${ARGN})
  list(GET args 0 first)
  while(args)
    list(POP_FRONT args symbol file)
    string(APPEND text "${section}\n.global ${symbol}\n.balign 16\n${symbol}:\n.incbin \"${file}\"\n"
           ".global ${symbol}_end\n${symbol}_end:\n.byte 0\n")
    list(APPEND files ${file})
  endwhile()
  if(NOT WIN32)
    # No executable stack for this object.
    string(APPEND text ".section .note.GNU-stack,\"\",@progbits\n")
  endif()
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_${first}.S)
  file(CONFIGURE OUTPUT ${asm} CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE ${asm})
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# orvane_test(<name> DEPS <targets...> [SOURCES <files...>] [NO_UNITY])
# One GoogleTest executable from every .cpp in the current folder (or SOURCES), run by ctest.
# A file for one system's tests alone is *_linux_test.cpp or *_windows_test.cpp.
# With ORVANE_UNITY its files compile as one unity batch (orvane_unity): the tests' inline
# code, GoogleTest's above all, is generated once per executable; NO_UNITY keeps a target whose
# files rely on their own namespace lookups out of it.
function(orvane_test name)
  if(ORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(WIN32)
      list(FILTER srcs EXCLUDE REGEX "_linux_test\\.cpp$")
    else()
      list(FILTER srcs EXCLUDE REGEX "_windows_test\\.cpp$")
    endif()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE orvane_options orvane_test_support ${ARG_DEPS} GTest::gmock_main)
  # The GoogleTest header compiled once for every test executable (tests/CMakeLists.txt).
  target_precompile_headers(${name} REUSE_FROM orvane_test_support)
  orvane_unoptimised_test(${name})
  orvane_test_linker(${name})
  orvane_test_switches(${name})
  if(NOT ARG_NO_UNITY)
    orvane_unity(${name} 0)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# orvane_display_test(<target> [ENVIRONMENT <VAR=value...>])
# A test executable that opens windows, run by ctest on an X server of its own
# (tests/ui/gui/run_under_xvfb.sh); the Windows build runs it there under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), whose X11 driver and OpenGL draw on that server.
function(orvane_display_test name)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(environment "ORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}" ${ARG_ENVIRONMENT})
  orvane_test_switches(${name})
  if(WIN32)
    # SDL for Windows draws through Wine's driver, not on X itself.
    list(APPEND environment ORVANE_SDL_VIDEODRIVER=windows)
    add_test(NAME ${name}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/ui/gui/run_under_xvfb.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  else()
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/gui/lsan.supp")
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/ui/gui/run_under_xvfb.sh $<TARGET_FILE:${name}>)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# orvane_fuzz(<name> SOURCE <file> DEPS <targets...> [CORPUS <folder>])
# With ORVANE_FUZZ: a libFuzzer binary. Otherwise: the same entry point linked with a
# replay driver that runs every file of CORPUS once, as a ctest test.
function(orvane_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(ARG_CORPUS)
    set(corpus ${ARG_CORPUS})
  else()
    set(corpus "")
  endif()
  if(ORVANE_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_link_libraries(${name} PRIVATE orvane_options ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZ_TARGETS "${name}|$<TARGET_FILE:${name}>|${corpus}")
    set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZ_TARGET_NAMES ${name})
  else()
    add_executable(${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE orvane_options ${ARG_DEPS})
    orvane_test_linker(${name})
    add_test(NAME ${name} COMMAND ${name} ${corpus})
  endif()
endfunction()

# Writes <build>/fuzz-targets.txt (name|binary|corpus per line) and the fuzz_targets target.
function(orvane_finish_fuzz_list)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  get_property(entries GLOBAL PROPERTY ORVANE_FUZZ_TARGETS)
  get_property(names GLOBAL PROPERTY ORVANE_FUZZ_TARGET_NAMES)
  list(JOIN entries "\n" text)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}\n")
  add_custom_target(fuzz_targets)
  if(names)
    add_dependencies(fuzz_targets ${names})
  endif()
endfunction()
