# Cross build for 32-bit Windows with MinGW-w64 (Debian: gcc-mingw-w64-i686).
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=toolchain-i686-w64-mingw32.cmake \
#         -DPluginRegistry_DIR=<unpacked folder>/lib/cmake/PluginRegistry
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Headers, libraries and packages only from the target's roots, as cross
# builds usually search. A package outside them is found by its
# PluginRegistry_DIR, or by CMAKE_PREFIX_PATH when its folder is also given as
# a root: -DCMAKE_FIND_ROOT_PATH=<unpacked folder> (added to the one below).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
