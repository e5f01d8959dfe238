# Installation and the Debian package (i386): the driver and the host
# stand-in's port library in lib/i386-linux-gnu/korvane (private to the
# package, of its one architecture), the tools in bin (finding those
# libraries through their RPATH), the sample database and the example
# configurations in share/korvane.
#
#   cmake --build build/linux-i686 --target package   # -> korvane_<version>_i386.deb
#
# Targets of other folders are installed by name when they exist, so that
# this file never breaks a build that lacks one of them.
include(GNUInstallDirs)

set(KORVANE_LIB_DIR lib/i386-linux-gnu/korvane)
set(KORVANE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/korvane)
set(KORVANE_TOOL_RPATH "$ORIGIN/../${KORVANE_LIB_DIR}")

# libkorvane.so carries no RPATH of its own: it finds libhostcomm.so as the
# library already loaded by the host program.
foreach(lib korvane hostcomm)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${KORVANE_LIB_DIR} RUNTIME DESTINATION bin)
  endif()
endforeach()

foreach(tool korvane-poll korvane-sim korvane-dbf korvane-info korvane-decode)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "${KORVANE_TOOL_RPATH}")
    # korvane-poll installs itself; the others are installed here.
    if(NOT tool STREQUAL "korvane-poll")
      install(TARGETS ${tool} RUNTIME DESTINATION bin)
    endif()
  endif()
endforeach()

# The sample database written by the build goes beside the examples: the
# simulator's sim.json names it by a path relative to itself.
if(TARGET sample_database AND KORVANE_SAMPLE_DATABASE)
  install(FILES ${KORVANE_SAMPLE_DATABASE} DESTINATION ${KORVANE_DATA_DIR}/examples)
endif()
file(GLOB KORVANE_EXAMPLE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/examples/*.txt ${CMAKE_SOURCE_DIR}/examples/*.json
  ${CMAKE_SOURCE_DIR}/examples/*.ini ${CMAKE_SOURCE_DIR}/examples/*.md
  ${CMAKE_SOURCE_DIR}/examples/*.script ${CMAKE_SOURCE_DIR}/examples/*.csv
  ${CMAKE_SOURCE_DIR}/examples/*.conf
  ${CMAKE_SOURCE_DIR}/tools/korvane-poll/examples/*)
if(KORVANE_EXAMPLE_FILES)
  install(FILES ${KORVANE_EXAMPLE_FILES} DESTINATION ${KORVANE_DATA_DIR}/examples)
endif()
# The front page and the pages it links to, in the same relative places.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
# The Wireshark dissector for the tools' pcap captures.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/wireshark/korvane.lua DESTINATION ${KORVANE_DATA_DIR}/wireshark)

# What a Debian package carries besides the programs: the copyright, the
# changelog (made from CHANGELOG.md and compressed, as for a native package),
# a manual page for each tool made from its --help and --version at build
# time, so that the page cannot drift from the program, with the description
# that docs/<tool>.md marks for it in front (packaging/man-include.py), and
# bash completion.
set(KORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KORVANE_GENERATED_DOC_DIR ${CMAKE_BINARY_DIR}/packaging)
install(FILES ${KORVANE_PACKAGING_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian changelog is made from CHANGELOG.md, whose newest release must
# be the version the package is built with (packaging/changelog.py checks).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KORVANE_TOOL_SUMMARIES
  "korvane-poll=read and write points of Korvane controllers through the driver"
  "korvane-sim=simulate the controllers of one Korvane bus line"
  "korvane-dbf=write and dump the Korvane unit-type database"
  "korvane-info=load the Korvane driver and show its information block"
  "korvane-decode=decode Korvane bus frames from hex, traces, logs and captures"
  "korvane-gateway=serve the points of a Korvane bus line to MQTT, HTTP and Prometheus")

set(KORVANE_MAN_PAGES)
foreach(entry ${KORVANE_TOOL_SUMMARIES})
  string(REGEX REPLACE "=.*" "" tool "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" summary "${entry}")
  if(NOT TARGET ${tool})
    continue()
  endif()
  if(NOT KORVANE_HELP2MAN)
    find_program(KORVANE_HELP2MAN help2man REQUIRED)
    find_program(KORVANE_GZIP gzip REQUIRED)
  endif()
  set(page ${KORVANE_GENERATED_DOC_DIR}/man/${tool}.1)
  set(doc_page ${CMAKE_SOURCE_DIR}/docs/${tool}.md)
  # The poller's page also carries the result codes.
  set(more_pages)
  if(tool STREQUAL "korvane-poll")
    set(more_pages ${CMAKE_SOURCE_DIR}/docs/result-codes.md)
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_GENERATED_DOC_DIR}/man
    COMMAND ${Python3_EXECUTABLE} ${KORVANE_PACKAGING_DIR}/man-include.py ${doc_page} ${tool}
            ${page}.h2m ${more_pages}
    COMMAND ${KORVANE_HELP2MAN} --no-info --section=1 --include=${page}.h2m
            "--name=${summary}" --output=${page} $<TARGET_FILE:${tool}>
    COMMAND ${KORVANE_GZIP} -9nf ${page}
    DEPENDS ${tool} ${doc_page} ${more_pages} ${KORVANE_PACKAGING_DIR}/man-include.py
    COMMENT "Manual page ${tool}.1 from docs/${tool}.md and ${tool} --help"
    VERBATIM)
  list(APPEND KORVANE_MAN_PAGES ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KORVANE_PACKAGING_DIR}/bash-completion/korvane
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

# The gateway as a service, one instance per bus line
# (/etc/korvane/gateway/NAME.conf); its live page's plots come from
# Debian's dygraphs.
if(TARGET korvane-gateway)
  install(FILES ${KORVANE_PACKAGING_DIR}/systemd/korvane-gateway@.service
    DESTINATION lib/systemd/system)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjs-dygraphs")
endif()

set(KORVANE_CHANGELOG ${KORVANE_GENERATED_DOC_DIR}/changelog)
set(KORVANE_CHANGELOG_GZ ${KORVANE_CHANGELOG}.gz)
add_custom_command(OUTPUT ${KORVANE_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_GENERATED_DOC_DIR}
  COMMAND ${Python3_EXECUTABLE} ${KORVANE_PACKAGING_DIR}/changelog.py debian
          ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ${KORVANE_CHANGELOG}
  COMMAND sh -c "gzip -9nc '${KORVANE_CHANGELOG}' > '${KORVANE_CHANGELOG_GZ}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${KORVANE_PACKAGING_DIR}/changelog.py
  COMMENT "Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${KORVANE_MAN_PAGES} ${KORVANE_CHANGELOG_GZ})
install(FILES ${KORVANE_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvane project")
set(CPACK_PACKAGE_CONTACT "Korvane Maintainers <maintainers@korvane.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane Maintainers <maintainers@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "field-bus driver for SCADA hosts, with simulator and tools")
# The extended description: lines of at most 80 characters, as dpkg shows it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Linux build of the Korvane field-bus driver (libkorvane.so) and the host
stand-in's port library (libhostcomm.so), with the tools to commission a line:
korvane-poll reads and writes points through the driver, korvane-sim simulates
the controllers, korvane-dbf writes and dumps the unit-type database,
korvane-info shows what the driver declares and korvane-decode takes frames
apart; korvane-gateway serves a line's points to MQTT, HTTP and Prometheus,
with a live page, as a systemd service. The sample unit-type database, the
example configurations and a Wireshark dissector come along.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps gives the dependencies with the versions the binaries need
# (i386 libraries, the package's own architecture); the two libraries in
# lib/i386-linux-gnu/korvane are the package's own (and, outside the
# linker's folders, need no ldconfig call in the maintainer scripts).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/driver ${CMAKE_BINARY_DIR}/host)
include(CPack)
