# GoogleTest built from the sources that Debian's googletest package installs,
# with this build's own compiler, so the cross build gets a Windows gtest.
set(PLUGREG_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${PLUGREG_GTEST_SOURCE}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${PLUGREG_GTEST_SOURCE}: run 'make deps'")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${PLUGREG_GTEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(MINGW)
    # No runtime DLL of MinGW's beside the tests.
    target_link_options(gtest INTERFACE -static)
endif()
include(GoogleTest)
