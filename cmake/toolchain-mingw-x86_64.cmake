# Cross build for 64-bit Windows (x64) with Debian's MinGW-w64 (posix threads),
# the programs run under Wine in a 64-bit (WoW64) prefix.
set(PLUGREG_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
