# vb_subsystem(NAME [DEPS dep...])
# Builds the static library vb_<NAME> from every .cpp file of the current folder.
# Sources are collected by glob so that adding a component is adding a file.
function(vb_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(vb_${name} STATIC ${sources})
    target_include_directories(vb_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(vb_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(vb_${name} INTERFACE)
    target_include_directories(vb_${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(vb_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vb_test_suite(NAME DEPS dep...)
# One GoogleTest executable from every .cpp file of tests/<NAME>/.
function(vb_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vb_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${name}" ENVIRONMENT "VB_BUILD_DIR=${CMAKE_BINARY_DIR};VB_SAMPLE_DIR=${CMAKE_BINARY_DIR}/sample")
endfunction()

# vb_loaded_at_run_time(TARGET)
# A shared library that the back end or the tools load with dlopen and may
# unload again. In the fuzz build it carries no coverage counters: they would
# vanish with the library under the fuzzer's feet.
function(vb_loaded_at_run_time target)
  if(VB_FUZZ_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()
