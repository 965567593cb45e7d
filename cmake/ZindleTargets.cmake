# Helpers that keep each folder's CMakeLists short: a layer is every .cpp under its folder,
# a test suite is every .cpp under its test folder.

function(zindle_apply_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(ZINDLE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 reports std::string internals as maybe-uninitialized at -O2 (false positives inside
    # libstdc++); keep the warning visible without failing the build on it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
    # GCC 12 also reports a string move or append as out of bounds of the short-string buffer
    # (a known false positive inside libstdc++, fixed in GCC 13); how it inlines, and so whether
    # it reports, changes with the headers a file sees first (the precompiled ones).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=array-bounds)
    endif()
  endif()
endfunction()

if(ZINDLE_SANITIZE)
  # -Og keeps the checks and the debug assertions and runs the suite far faster than -O0, yet
  # compiles the Beast-heavy files in little more than half the time -O1 takes (WebSocketClient.cpp:
  # 197 s at -O1, 114 s at -Og, 89 s at -O0); -g1 keeps the line tables a sanitizer report needs
  # and compiles a fifth faster than full -g.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Og -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled headers: the third-party headers that most files of a target include are parsed once
# per target, or once per group of targets that compile with the same definitions (SHARE group).
# Only system headers go in, so a change to our own headers never rebuilds a precompiled one.
option(ZINDLE_PCH "Precompile the heavy third-party headers" ON)
set(ZINDLE_PCH_STD <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
                   <mutex> <optional> <set> <sstream> <string> <thread> <vector>)
set(ZINDLE_PCH_TEST <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> ${ZINDLE_PCH_STD})
set(ZINDLE_PCH_NET <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/steady_timer.hpp>
                   <boost/asio/strand.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp>
                   <boost/beast/websocket.hpp> <nlohmann/json.hpp> ${ZINDLE_PCH_STD})

# zindle_precompile(target HEADERS headers... [SHARE group])
function(zindle_precompile target)
  cmake_parse_arguments(ARG "" "SHARE" "HEADERS" ${ARGN})
  if(NOT ZINDLE_PCH)
    return()
  endif()
  if(ARG_SHARE)
    get_property(owner GLOBAL PROPERTY ZINDLE_PCH_OWNER_${ARG_SHARE})
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
      return()
    endif()
    set_property(GLOBAL PROPERTY ZINDLE_PCH_OWNER_${ARG_SHARE} ${target})
  endif()
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
endfunction()

# zindle_layer(folder [NAME name] [EXCLUDE regex] [PCH_SHARE group] DEPS targets...) -> static
# library zindle_<name or folder>; sources matching EXCLUDE belong to another library.
function(zindle_layer folder)
  cmake_parse_arguments(ARG "" "NAME;EXCLUDE;PCH_SHARE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(ARG_NAME)
    set(target zindle_${ARG_NAME})
  else()
    set(target zindle_${folder})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC ZINDLE_ASSETS_DIR="${ZINDLE_ASSETS_DIR}")
    zindle_apply_options(${target})
    if(ARG_PCH_SHARE)
      zindle_precompile(${target} HEADERS <nlohmann/json.hpp> ${ZINDLE_PCH_STD} SHARE ${ARG_PCH_SHARE})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${target} INTERFACE ZINDLE_ASSETS_DIR="${ZINDLE_ASSETS_DIR}")
  endif()
endfunction()

# A tool that no test starts is left out of a tree's default build with ZINDLE_UNTESTED_TOOLS=OFF
# (the sanitizer tree of `make test`); `--target <tool>` still builds it there.
option(ZINDLE_UNTESTED_TOOLS "Build the tools that no test starts by default" ON)
function(zindle_untested_tool target)
  if(NOT ZINDLE_UNTESTED_TOOLS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# A test program lists its cases when CTest starts (and again only once it was rebuilt), not as a
# step of the build: a build running at low priority beside busy tests (scripts/test-both.sh) has
# no deadline to miss, and a freshly linked program is never started while still being written.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# zindle_test_suite(folder [PCH_SHARE group] DEPS targets...) -> executable tests_<folder>, one CTest
# test per case; suites of one PCH_SHARE group (same definitions) share their precompiled headers.
function(zindle_test_suite folder)
  cmake_parse_arguments(ARG "" "PCH_SHARE" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "${folder}")
  set(target tests_${name})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ZINDLE_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                               ZINDLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  zindle_apply_options(${target})
  zindle_precompile(${target} HEADERS ${ZINDLE_PCH_TEST} SHARE ${ARG_PCH_SHARE})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${name}")
endfunction()
