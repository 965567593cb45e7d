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
  endif()
endfunction()

if(ZINDLE_SANITIZE)
  # -O1 keeps the checks and the debug assertions but runs the suite several times faster than -O0;
  # -g1 keeps the line tables a sanitizer report needs and compiles a fifth faster than full -g.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# zindle_layer(folder [NAME name] [EXCLUDE regex] DEPS targets...) -> static library
# zindle_<name or folder>; sources matching EXCLUDE belong to another library.
function(zindle_layer folder)
  cmake_parse_arguments(ARG "" "NAME;EXCLUDE" "DEPS" ${ARGN})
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
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${target} INTERFACE ZINDLE_ASSETS_DIR="${ZINDLE_ASSETS_DIR}")
  endif()
endfunction()

# zindle_test_suite(folder DEPS targets...) -> executable tests_<folder>, one CTest test per case
function(zindle_test_suite folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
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
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${name}")
endfunction()
