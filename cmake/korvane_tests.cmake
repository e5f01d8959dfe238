# The test support libraries and korvane_add_test, for the Linux test tree
# (tests/CMakeLists.txt) and for the driver suites that the Windows build
# runs under wine (tests/windows/CMakeLists.txt), so that each area's own
# CMakeLists.txt serves both builds. KORVANE_TEST_DISCOVERY holds the
# gtest_discover_tests arguments of the build.

# The test support libraries of tests/support (korvane_test_support,
# korvane_test_main, korvane_test_core). The arguments are the test
# framework's libraries.
function(korvane_test_libraries)
  set(KORVANE_TEST_FRAMEWORK ${ARGN})
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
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
    # The core named here too: it must come before the host stand-in.
    list(APPEND ARG_LIBS korvane_test_core korvane_core)
  endif()
  target_link_libraries(test_${area} PRIVATE korvane_test_main korvane_test_support ${ARG_LIBS})
  set(workdir ${CMAKE_BINARY_DIR}/tests/run_${area})
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(test_${area} WORKING_DIRECTORY ${workdir}
    ${KORVANE_TEST_DISCOVERY} PROPERTIES TIMEOUT 300)
endfunction()
