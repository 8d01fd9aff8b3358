# The release as users receive it, checked on the installed tree in dist/
# (make build installs it before the tests run).
set(PLUGREG_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts)

# Stripped binaries whose .debug files gdb finds and trusts.
plugreg_add_script_test(NAME release_symbols COMMAND ${PLUGREG_SCRIPTS}/check-symbols
    PASSED "check-symbols: every binary stripped" TIMEOUT 120)

# A host built for the MSVC ABI, linked against dist/lib/PluginRegistry.lib
# alone; it redirects its HKEY_CURRENT_USER to a scratch key itself.
plugreg_add_script_test(NAME msvc_abi_consumer COMMAND ${PLUGREG_SCRIPTS}/check-msvc-consumer
    PASSED "check-msvc-consumer: passed" TIMEOUT 120)

# The sample plugin's NSIS installer, installed and uninstalled silently. It
# runs in the private prefix's own HKEY_CURRENT_USER, like the tool's tests.
plugreg_add_script_test(NAME installer_example COMMAND ${PLUGREG_SCRIPTS}/check-installer
    PASSED "check-installer: default place, /POSITION, re-run" USES_USER_LOCK TIMEOUT 240)

# The third-party notices name every toolchain library that the linker maps of
# the shipped binaries show.
plugreg_add_script_test(NAME release_notices
    COMMAND ${PLUGREG_SCRIPTS}/check-notices ${PLUGREG_LINK_MAPS} ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
    PASSED "check-notices: every library in [1-9][0-9]* link map")

# The scripts check the installed tree of this build's architecture.
set_tests_properties(release_symbols msvc_abi_consumer installer_example PROPERTIES ENVIRONMENT PLUGREG_ARCH=${PLUGREG_ARCH})
