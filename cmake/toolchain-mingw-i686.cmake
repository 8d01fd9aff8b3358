# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix threads), the
# programs run under Wine in the project's private prefix.
set(PLUGREG_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
