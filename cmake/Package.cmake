# The release as one folder, PluginRegistry-<version>-<arch>: what `cmake
# --install` puts in dist/ (component release), plus the README for the person
# who unpacks it, the licences, the examples and a pkg-config file. The debug
# files are component symbols. scripts/package zips each component under that
# folder name; the name and the toolchain prefix follow the build's pointer size.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PLUGREG_PACKAGE_ARCH win64)
    set(PLUGREG_MINGW_TRIPLET x86_64-w64-mingw32)
    set(PLUGREG_SYSTEM_PROCESSOR AMD64)
else()
    set(PLUGREG_PACKAGE_ARCH win32)
    set(PLUGREG_MINGW_TRIPLET i686-w64-mingw32)
    set(PLUGREG_SYSTEM_PROCESSOR x86)
endif()
set(PLUGREG_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${PLUGREG_PACKAGE_ARCH})
file(WRITE ${CMAKE_BINARY_DIR}/package-name "${PLUGREG_PACKAGE_NAME}\n")

plugreg_install_debug_info(PluginRegistry plugreg)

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
# The installer example loads bin/PluginRegistry.dll into itself, so it is
# built for the DLL's architecture; its script reads which from here.
set(PLUGREG_NSIS_TARGET x86-unicode)
if(PLUGREG_PACKAGE_ARCH STREQUAL "win64")
    set(PLUGREG_NSIS_TARGET amd64-unicode)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/release/Architecture.nsh "!define INSTALLER_TARGET ${PLUGREG_NSIS_TARGET}\n")
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/installer/SamplePlugin.nsi
    ${PROJECT_SOURCE_DIR}/examples/installer/SamplePlugin.c
    ${CMAKE_BINARY_DIR}/release/Architecture.nsh
    DESTINATION examples/installer)
