# The package for people who install the driver in a host, and for engineers
# who test a line from a Windows laptop: korvane-<version>-win32.zip with the
# stripped korvane.dll, the tools built against it and our HostComm.dll, the
# frame decoder and the Wireshark dissector, the sample database and its
# description, the simulator's example line, the
# example settings, INSTALL.txt, the release notes and SHA256SUMS.txt over
# all of it. The texts have Windows line ends.
set(KORVANE_VERSION ${PROJECT_VERSION})
set(KORVANE_PACKAGE korvane-${PROJECT_VERSION}-win32)
set(KORVANE_STAGE ${CMAKE_BINARY_DIR}/package/${KORVANE_PACKAGE})
set(KORVANE_ZIP ${CMAKE_BINARY_DIR}/${KORVANE_PACKAGE}.zip)
set(KORVANE_WINDOWS_DIR ${CMAKE_SOURCE_DIR}/driver/shell/windows)
set(KORVANE_TEXTS ${CMAKE_BINARY_DIR}/package-texts)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package ${KORVANE_TEXTS})
configure_file(${KORVANE_WINDOWS_DIR}/korvane.ini.in ${KORVANE_TEXTS}/korvane.ini @ONLY
  NEWLINE_STYLE WIN32)
configure_file(${KORVANE_WINDOWS_DIR}/INSTALL.txt.in ${KORVANE_TEXTS}/INSTALL.txt @ONLY
  NEWLINE_STYLE WIN32)
# The release notes: the newest release of CHANGELOG.md, its sections for
# Windows and those for both packages.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${KORVANE_TEXTS}/RELEASE-NOTES.txt
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/changelog.py windows
          ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ${KORVANE_TEXTS}/RELEASE-NOTES.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/packaging/changelog.py
  COMMENT "Windows release notes from CHANGELOG.md"
  VERBATIM)
foreach(text examples/korvane.txt examples/sim.json tools/korvane-poll/examples/first.script)
  get_filename_component(name ${text} NAME)
  configure_file(${CMAKE_SOURCE_DIR}/${text} ${KORVANE_TEXTS}/${name} @ONLY NEWLINE_STYLE WIN32)
endforeach()
# The dissector as it is in the source tree: Wireshark reads either line end.
set(KORVANE_DISSECTOR ${CMAKE_SOURCE_DIR}/contrib/wireshark/korvane.lua)
set(KORVANE_PACKAGE_TEXTS korvane.txt korvane.ini sim.json first.script INSTALL.txt
  RELEASE-NOTES.txt)
list(TRANSFORM KORVANE_PACKAGE_TEXTS PREPEND ${KORVANE_TEXTS}/)

set(KORVANE_PACKAGE_BINARIES korvane hostcomm korvane-poll korvane-sim korvane-dbf korvane-info
  korvane-decode)
set(strip_commands "")
foreach(target ${KORVANE_PACKAGE_BINARIES})
  list(APPEND strip_commands COMMAND ${CMAKE_STRIP} --strip-debug
       -o ${KORVANE_STAGE}/$<TARGET_FILE_NAME:${target}> $<TARGET_FILE:${target}>)
endforeach()

add_custom_command(OUTPUT ${KORVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KORVANE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_STAGE}
  ${strip_commands}
  COMMAND ${CMAKE_COMMAND} -E copy ${KORVANE_SAMPLE_DATABASE} ${KORVANE_PACKAGE_TEXTS}
          ${KORVANE_DISSECTOR} ${KORVANE_STAGE}
  COMMAND ${CMAKE_COMMAND} -DDIR=${KORVANE_STAGE} -P ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KORVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${KORVANE_ZIP} --format=zip ${KORVANE_PACKAGE}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS ${KORVANE_PACKAGE_BINARIES} sample_database ${KORVANE_SAMPLE_DATABASE}
          ${KORVANE_PACKAGE_TEXTS} ${KORVANE_DISSECTOR} ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake
  COMMENT "Package ${KORVANE_PACKAGE}.zip")
add_custom_target(windows_package ALL DEPENDS ${KORVANE_ZIP})
