# dist/: the DLL, its header, its import library and a CMake package, so that
# a consumer writes find_package(PluginRegistry) and links PluginRegistry::PluginRegistry.
include(CMakePackageConfigHelpers)

install(TARGETS PluginRegistry EXPORT PluginRegistryTargets
    RUNTIME DESTINATION bin
    ARCHIVE DESTINATION lib
    PUBLIC_HEADER DESTINATION include)
# The targets file is named after the architecture, which the config checks.
install(EXPORT PluginRegistryTargets
    NAMESPACE PluginRegistry::
    FILE PluginRegistryTargets-${PLUGREG_ARCH}.cmake
    DESTINATION lib/cmake/PluginRegistry)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PluginRegistryConfig.cmake.in
    ${CMAKE_BINARY_DIR}/PluginRegistryConfig.cmake
    INSTALL_DESTINATION lib/cmake/PluginRegistry)
# The version file accepts any consumer: the config itself says clearly when
# this tree holds no build for the consumer's architecture.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PluginRegistryConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion
    ARCH_INDEPENDENT)
install(FILES
    ${CMAKE_BINARY_DIR}/PluginRegistryConfig.cmake
    ${CMAKE_BINARY_DIR}/PluginRegistryConfigVersion.cmake
    DESTINATION lib/cmake/PluginRegistry)
