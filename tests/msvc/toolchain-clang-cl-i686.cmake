# clang-cl and lld-link for 32-bit Windows (x86).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-cl.cmake)
