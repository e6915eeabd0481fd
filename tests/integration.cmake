# Whole-program tests: the demo host and the installed package.
set(smoke_env "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/settings/smoke")

add_test(NAME login_host_screenshot
    COMMAND login-host --screenshot ${CMAKE_CURRENT_BINARY_DIR}/smoke-form.png --screen form-end)
set_tests_properties(login_host_screenshot PROPERTIES TIMEOUT 60 ENVIRONMENT "${smoke_env}")

# Started with no display, the host says so in one line instead of Qt's plugin abort.
add_test(NAME login_host_without_display COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    --unset=QT_QPA_PLATFORM $<TARGET_FILE:login-host>)
set_tests_properties(login_host_without_display PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "no display")

if(PRJDARO_PACKAGE_TEST)
    add_test(NAME package_outside_host
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/run.sh ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package)
    set_tests_properties(package_outside_host PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

    # The Debian packages for the stations, made with cpack and read back with dpkg-deb.
    add_test(NAME package_deb
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/deb.sh ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/deb
            $<IF:$<TARGET_EXISTS:prjDaroDesigner>,designer,nodesigner>)
    set_tests_properties(package_deb PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

    # Debian's own checker on those packages: no error (warnings are listed in the output).
    add_test(NAME package_lintian
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/lintian.sh ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/lintian)
    set_tests_properties(package_lintian PROPERTIES TIMEOUT 600)
endif()

# The control library exports the API of its installed headers and nothing else of ours.
if(NOT PRJDARO_SANITIZE)
    add_test(NAME library_exports COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/exports.sh $<TARGET_FILE:prjDaro>)
    set_tests_properties(library_exports PROPERTIES TIMEOUT 60)
endif()
