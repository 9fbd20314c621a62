# One library per top-level folder: every .cpp of the folder is a source, and includes are
# written from the repository root ("base/String.h").
function(nx_library name)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${name}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} ${scope} ${ARGN})
endfunction()

# The programs (executables) defined in a folder and in every folder below it.
function(nx_programs result folder)
  set(programs "")
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(below IN LISTS folders)
    nx_programs(found "${below}")
    list(APPEND programs ${found})
  endforeach()
  set(${result} ${programs} PARENT_SCOPE)
endfunction()

# A gtest program as CTest tests: the whole program in one process (so that a suite's fixture, its
# stand-in server or browser, starts once), or split into SHARDS processes that run side by side.
# TIMEOUT only ends a hang; COST makes the long ones start first.
function(nx_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "SHARDS;TIMEOUT;COST" "")
  if(NOT test_SHARDS)
    set(test_SHARDS 1)
  endif()
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT 1500)
  endif()
  if(NOT test_COST)
    set(test_COST 1)
  endif()
  if(test_SHARDS EQUAL 1)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES TIMEOUT ${test_TIMEOUT} COST ${test_COST})
    return()
  endif()
  math(EXPR last "${test_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.${index} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}.${index} PROPERTIES TIMEOUT ${test_TIMEOUT} COST ${test_COST}
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${test_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# One test executable per subsystem folder under tests/: nx_test_suite(<folder> <libraries...>
# [SHARDS n] [COST seconds]).
function(nx_test_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 suite "" "SHARDS;COST" "")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${suite_UNPARSED_ARGUMENTS} test_support GTest::gtest
                        GTest::gtest_main)
  nx_add_gtest(${name}_tests SHARDS "${suite_SHARDS}" COST "${suite_COST}")
endfunction()

# The ThreadSanitizer build (NX_SANITIZERS=thread) builds and runs only the tests of threads, locks and
# what shares data between threads: a program per folder from the files that hold those tests, run
# with their filter, labelled "thread" and built by the target thread_tests.
# nx_thread_tests(<folder> SOURCES <files> LIBRARIES <libraries> FILTER <gtest filter>)
function(nx_thread_tests name)
  if(NOT NX_SANITIZERS MATCHES "thread")
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 thread "" "FILTER" "SOURCES;LIBRARIES")
  if(NOT TARGET thread_tests)
    add_custom_target(thread_tests)
  endif()
  add_executable(${name}_thread_tests ${thread_SOURCES})
  target_link_libraries(${name}_thread_tests PRIVATE ${thread_LIBRARIES} test_support GTest::gtest GTest::gtest_main)
  add_dependencies(thread_tests ${name}_thread_tests)
  add_test(NAME ${name}_thread_tests COMMAND ${name}_thread_tests --gtest_brief=1 "--gtest_filter=${thread_FILTER}")
  set_tests_properties(${name}_thread_tests PROPERTIES LABELS thread TIMEOUT 1500)
endfunction()
