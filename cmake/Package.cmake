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

plugreg_install_debug_info(PluginRegistry plugreg PluginManager)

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
