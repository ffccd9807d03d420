# Warnings, floating-point discipline and sanitizers shared by every target of ours.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wformat=2
  $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)

# Expressions in extended precision exactly as written: no fused multiply-add, no fast math.
# The installed core carries these to the programs built against it (they compile the inline
# model formulas), so they are kept in one list.
set(KARDEL_FP_OPTIONS -ffp-contract=off -fno-fast-math)
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE ${KARDEL_FP_OPTIONS})
# A fuzzing build: clang's libFuzzer, with the core instrumented for coverage so that the
# fuzzer sees into it (the fuzz programs add the fuzzer's own main at link time).
if(KARDEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KARDEL_BUILD_FUZZ needs clang: configure with CXX=clang++")
  endif()
  if(NOT "fuzzer-no-link" IN_LIST SANITIZERS)
    list(APPEND SANITIZERS fuzzer-no-link)
  endif()
endif()
if(SANITIZERS)
  list(JOIN SANITIZERS "," _kardel_sanitizers)
  target_compile_options(project_options INTERFACE -fsanitize=${_kardel_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(project_options INTERFACE -fsanitize=${_kardel_sanitizers})
endif()

# kardel_library(name SOURCES...): a static library of ours, its includes named from the project root.
# The warnings and the sanitizers belong to this build: an installed library does not pass them on.
function(kardel_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:project_warnings> PUBLIC $<BUILD_INTERFACE:project_options>)
endfunction()

# kardel_test(name SOURCES... LIBS ...): a GoogleTest executable registered with CTest.
function(kardel_test name)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main project_warnings project_options)
  target_compile_definitions(${name} PRIVATE KARDEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "KARDEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
