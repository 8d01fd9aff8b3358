# What both MinGW-w64 cross builds share (Debian's posix-threads compilers);
# the architecture's toolchain file sets PLUGREG_MINGW_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR first. The programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PLUGREG_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLUGREG_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PLUGREG_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLUGREG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages also from CMAKE_PREFIX_PATH as given, such as the installed dist/.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test)
