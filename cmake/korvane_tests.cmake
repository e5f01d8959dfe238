# The test support libraries and korvane_add_test, for the Linux test tree
# (tests/CMakeLists.txt) and for the driver suites that the Windows build
# runs under wine (tests/windows/CMakeLists.txt), so that each area's own
# CMakeLists.txt serves both builds. KORVANE_TEST_DISCOVERY holds the
# gtest_discover_tests arguments of the build.

# korvane_test_support: the loaded layer and the helpers every test program
# links. The arguments are the test framework's libraries.
function(korvane_test_libraries)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(korvane_test_support STATIC ${support})
  # The tests read the driver's own records (the channel block, the link
  # counters) as well as the host's.
  target_include_directories(korvane_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/driver)
  target_link_libraries(korvane_test_support PUBLIC hostcomm korvane_bus korvane_hex ${ARGN})
  target_compile_definitions(korvane_test_support PUBLIC
    KORVANE_DRIVER_PATH="$<TARGET_FILE:korvane>"
    KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(korvane_test_support korvane)
endfunction()

# korvane_add_test(<area> [CORE] [LIBS ...]): the area's *.cpp files become
# test_<area>, every test case run in the area's own working directory. CORE
# adds the core layer: the core fixture with the driver's code linked in
# (the core comes before the host stand-in on the link line, as it calls the
# port library).
function(korvane_add_test area)
  cmake_parse_arguments(ARG "CORE" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${area} ${sources})
  if(ARG_CORE)
    target_sources(test_${area} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/core/core_channel.cpp)
    list(APPEND ARG_LIBS korvane_core)
  endif()
  target_link_libraries(test_${area} PRIVATE korvane_test_support ${ARG_LIBS})
  set(workdir ${CMAKE_BINARY_DIR}/tests/run_${area})
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(test_${area} WORKING_DIRECTORY ${workdir}
    ${KORVANE_TEST_DISCOVERY} PROPERTIES TIMEOUT 300)
endfunction()
