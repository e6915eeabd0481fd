# Debian packages for the stations, made from the build with `cpack -G DEB`:
#   prjdaro      the libraries, login-host and candidate-db; what a centre installs on each
#                station with `apt-get install ./prjdaro_VERSION_ARCH.deb`
#   prjdaro-dev  the headers, the CMake package and the Qt Designer plugin, for host developers
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prjdaro)
set(CPACK_PACKAGE_VENDOR prjDaro)
set(CPACK_PACKAGE_CONTACT "prjDaro developers <prjdaro@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Trainee login and registration control for the training simulation")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME prjdaro)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME prjdaro-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Trainee login and registration control: libraries, the demo host login-host and the candidate-db tool")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Trainee login and registration control: headers, CMake package and Qt Designer plugin")

# Library dependencies come from dpkg-shlibdeps; the SQLite driver of Qt SQL, loaded at run time
# as a plugin, is named (Debian's libqt6gui6 brings the display platforms itself).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Designer plugin links the runtime package's library: dpkg-shlibdeps, run in each package's
# staging folder, finds it in the runtime's, and the component dependency names the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../Runtime/usr/lib)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# A station on a central server loads Qt's PostgreSQL driver: recommended, so that apt installs
# it by default, while a station on its own file may go without it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Small and quick to make: no debugging information, gzip rather than xz.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)

include(CPack)
