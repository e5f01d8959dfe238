# Installation and the Debian package (i386): the driver and the host
# stand-in's port library in lib/korvane, the tools in bin (finding those
# libraries through their RPATH), the sample database and the example
# configurations in share/korvane.
#
#   cmake --build build/linux-i686 --target package   # -> korvane_<version>_i386.deb
#
# Targets of other folders are installed by name when they exist, so that
# this file never breaks a build that lacks one of them.
include(GNUInstallDirs)

set(KORVANE_LIB_DIR lib/korvane)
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
  ${CMAKE_SOURCE_DIR}/examples/*.script
  ${CMAKE_SOURCE_DIR}/tools/korvane-poll/examples/*)
if(KORVANE_EXAMPLE_FILES)
  install(FILES ${KORVANE_EXAMPLE_FILES} DESTINATION ${KORVANE_DATA_DIR}/examples)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The Wireshark dissector for the tools' pcap captures.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/wireshark/korvane.lua DESTINATION ${KORVANE_DATA_DIR}/wireshark)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvane project")
set(CPACK_PACKAGE_CONTACT "Korvane project <korvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Korvane field-bus driver for a SCADA host's I/O server, with host stand-in and tools")
set(CPACK_PACKAGE_DESCRIPTION
  "The Linux build of the Korvane driver (libkorvane.so), the host stand-in's port library \
(libhostcomm.so), korvane-poll, korvane-sim, korvane-dbf, korvane-info and korvane-decode, the \
sample unit-type database, the example configurations and a Wireshark dissector.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's own architecture applies to these: i386 libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libshp2, libinih1")
include(CPack)
