# PluginRegistry.lib: an MSVC-style import library made from the .def file that
# the DLL is linked with, for hosts built with MSVC (or clang-cl and lld-link).
find_program(PLUGREG_DLLTOOL NAMES llvm-dlltool REQUIRED)

set(PLUGREG_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/PluginRegistry.def)
set(PLUGREG_MSVC_IMPORT_LIBRARY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/PluginRegistry.lib)
add_custom_command(OUTPUT ${PLUGREG_MSVC_IMPORT_LIBRARY}
    COMMAND ${PLUGREG_DLLTOOL} -m ${PLUGREG_DLLTOOL_MACHINE} -d ${PLUGREG_DEF_FILE} -l ${PLUGREG_MSVC_IMPORT_LIBRARY}
    DEPENDS ${PLUGREG_DEF_FILE}
    COMMENT "MSVC import library PluginRegistry.lib"
    VERBATIM)
add_custom_target(PluginRegistryMsvcImportLibrary ALL DEPENDS ${PLUGREG_MSVC_IMPORT_LIBRARY})
# Both beside the MinGW import library; the CMake package picks the one that
# fits the consumer's toolchain.
install(FILES ${PLUGREG_DEF_FILE} ${PLUGREG_MSVC_IMPORT_LIBRARY} DESTINATION lib)
