# dist/: the DLL, its header, its import library and a CMake package, so that
# a consumer writes find_package(PluginRegistry) and links PluginRegistry::PluginRegistry.
include(CMakePackageConfigHelpers)

install(TARGETS PluginRegistry EXPORT PluginRegistryTargets
    RUNTIME DESTINATION bin
    ARCHIVE DESTINATION lib
    PUBLIC_HEADER DESTINATION include)
install(EXPORT PluginRegistryTargets
    NAMESPACE PluginRegistry::
    DESTINATION lib/cmake/PluginRegistry)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PluginRegistryConfig.cmake.in
    ${CMAKE_BINARY_DIR}/PluginRegistryConfig.cmake
    INSTALL_DESTINATION lib/cmake/PluginRegistry)
# The version file also refuses a consumer whose pointers are not 4 bytes.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PluginRegistryConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/PluginRegistryConfig.cmake
    ${CMAKE_BINARY_DIR}/PluginRegistryConfigVersion.cmake
    DESTINATION lib/cmake/PluginRegistry)
