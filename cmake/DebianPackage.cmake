# cpack builds a Debian package of what "cmake --install" puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvaneconfig)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KorvaneConfig developers <korvaneconfig@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for the Korvane_Q35 serial protocol driver")
# CPack puts the summary first and indents every line of this below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KorvaneConfig declares the COM ports on which the Korvane_Q35 driver
of a SCADA system works, with their line parameters, a time-out and a
one-byte address, switches the driver's event log on or off with its folder,
and saves it all into the binary file Korvane_Q35.cfg of the folder it works
in, which it can read back and edit again. The interface is in Russian.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The debug information goes into a package of its own beside it, korvaneconfig-dbgsym,
# found by the program's build ID; CPack splits it off and strips the program itself. A build
# without debug information (Release, MinSizeRel) has none to carry: its program is stripped
# and comes alone.
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
    set(CPACK_STRIP_FILES OFF)
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFixups.cmake)
# The fixed layout was made for Arial- and Courier New-wide fonts; these have their widths.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation) # the package's libraries are added to it
