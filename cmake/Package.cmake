# The release as one folder, PluginRegistry-<version>-<arch>: what `cmake
# --install` puts in dist/ (component release), plus the README for the person
# who unpacks it, the licences, the examples and a pkg-config file. The debug
# files are component symbols. scripts/package zips each component under that
# folder name; the name and the toolchain prefix follow the build's pointer size
# (cmake/Architecture.cmake).
set(PLUGREG_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${PLUGREG_PACKAGE_ARCH})
file(WRITE ${CMAKE_BINARY_DIR}/package-name "${PLUGREG_PACKAGE_NAME}\n")

plugreg_install_debug_info(PluginRegistry plugreg PluginManager)

# The words of the release README that differ between the two releases.
if(PLUGREG_ARCH STREQUAL "x64")
    set(PLUGREG_RELEASE_HOSTS "64-bit (x64) Windows programs; 32-bit ones need the win32 release")
    set(PLUGREG_INSTALLER_EXTRA ", and in `x86/` the 32-bit `PluginRegistry.dll` that installers carry")
    set(PLUGREG_INSTALLER_DLL "`examples/installer/x86/`")
else()
    set(PLUGREG_RELEASE_HOSTS "32-bit (x86) Windows programs; 64-bit ones need the win64 release")
    set(PLUGREG_INSTALLER_EXTRA "")
    set(PLUGREG_INSTALLER_DLL "`bin/`")
endif()
# The window's section, kept in a file of its own.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/release/README-window.md)
file(READ ${PROJECT_SOURCE_DIR}/release/README-window.md PLUGREG_WINDOW_SECTION)
string(STRIP "${PLUGREG_WINDOW_SECTION}" PLUGREG_WINDOW_SECTION)
configure_file(${PROJECT_SOURCE_DIR}/release/README.md.in ${CMAKE_BINARY_DIR}/release/README.md @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/PluginRegistry.pc.in ${CMAKE_BINARY_DIR}/release/PluginRegistry.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/examples/consumer/toolchain.cmake.in
    ${CMAKE_BINARY_DIR}/release/toolchain-${PLUGREG_MINGW_TRIPLET}.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/release/README.md
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
    DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/release/PluginRegistry.pc DESTINATION lib/pkgconfig)
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/examples/consumer/main.c
    ${CMAKE_BINARY_DIR}/release/toolchain-${PLUGREG_MINGW_TRIPLET}.cmake
    DESTINATION examples/consumer)
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/installer/SamplePlugin.nsi
    ${PROJECT_SOURCE_DIR}/examples/installer/SamplePlugin.c
    DESTINATION examples/installer)
# An installer is a 32-bit program even on a 64-bit host, so the win64 release
# also carries the x86 build's DLL for the installer example (both builds keep
# the same list): the other build's, which make build builds first.
if(PLUGREG_ARCH STREQUAL "x64")
    if(NOT PLUGREG_PEER_BUILD)
        message(FATAL_ERROR "the x64 release carries the x86 build's PluginRegistry.dll for installers: set PLUGREG_PEER_BUILD to the x86 build tree")
    endif()
    install(FILES ${PLUGREG_PEER_BUILD}/bin/PluginRegistry.dll DESTINATION examples/installer/x86)
endif()
