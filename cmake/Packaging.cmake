# Debian packages for the stations, made from the build with `cpack -G DEB`:
#   prjdaro      the libraries, login-host and candidate-db; what a centre installs on each
#                station with `apt-get install ./prjdaro_VERSION_ARCH.deb`
#   prjdaro-dev  the headers, the CMake package and the Qt Designer plugin, for host developers
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prjdaro)
set(CPACK_PACKAGE_VENDOR prjDaro)
# The Maintainer field and the changelog's signature. A centre that builds its own packages names
# itself: cmake -DPRJDARO_MAINTAINER="IT of the centre <it@centre.example.org>".
set(PRJDARO_MAINTAINER "prjDaro maintainers <maintainers@users.noreply.c-seed-588f3848.example>"
    CACHE STRING "Maintainer of the Debian packages (Name <address>)")
set(PRJDARO_COPYRIGHT "2026 prjDaro developers" CACHE STRING "Copyright line of the packages' copyright file")
set(PRJDARO_LICENSE "proprietary" CACHE STRING "License short name of the packages' copyright file")
set(PRJDARO_LICENSE_TEXT " All rights reserved." CACHE STRING
    "License text of the packages' copyright file (each line starting with a blank)")
# The date of the release's changelog entry (RFC 5322).
set(PRJDARO_RELEASE_DATE "Sun, 13 Dec 2026 20:00:00 +0000")
set(CPACK_PACKAGE_CONTACT "${PRJDARO_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian revision: the packages are not native ones, so their changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(PRJDARO_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME prjdaro)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME prjdaro-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Each package's description: its synopsis, then the long description (no package-wide summary,
# which CPack would put before both).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Trainee login and registration control for the training simulation
The control library a host application embeds (libprjDaro), the demo host
login-host and the training officer's tool candidate-db. A trainee enters
a Social Security Number, registers or views the registration; the store
is an SQLite file in a shared folder or a PostgreSQL server.
")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Trainee login and registration control: development files
The headers, the CMake package (find_package(prjDaro)) and the link name of
the control library, and the Qt Designer plugin that puts the control in
Designer's widget box.
")

# Library dependencies come from dpkg-shlibdeps; the SQLite driver of Qt SQL, loaded at run time
# as a plugin, is named (Debian's libqt6gui6 brings the display platforms itself).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Designer plugin links the runtime package's library: dpkg-shlibdeps, run in each package's
# staging folder, finds it in the runtime's, and the component dependency names the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../Runtime/usr/${CMAKE_INSTALL_LIBDIR})
# The runtime package says which package provides libprjDaro.so.1 (DEBIAN/shlibs), so that a host's
# own package built with dpkg-shlibdeps depends on prjdaro; and asks dpkg to run ldconfig once
# after installing or removing it (a trigger). CPack adds an ldconfig call of its own to postinst
# and postrm, which lintian warns of; replacing them would take empty scripts, warned of too.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# A station on a central server loads Qt's PostgreSQL driver: recommended, so that apt installs
# it by default, while a station on its own file may go without it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each package's /usr/share/doc/PACKAGE: the machine-readable copyright file and the changelog,
# compressed the way dpkg-deb's tools expect (gzip -9n: no name, no time stamp).
set(deb_doc ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${deb_doc}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${deb_doc}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nc ${deb_doc}/changelog.Debian OUTPUT_FILE ${deb_doc}/changelog.Debian.gz
    RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${deb_doc}/changelog.Debian")
endif()
foreach(component Runtime Development)
    string(TOUPPER ${component} upper)
    install(FILES ${deb_doc}/copyright ${deb_doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

# Small and quick to make: no debugging information, gzip rather than xz.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)

include(CPack)
