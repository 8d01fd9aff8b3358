# A consumer built for the MSVC ABI: clang-cl and lld-link, for the Windows
# that the including toolchain file names (CMAKE_SYSTEM_PROCESSOR and
# CMAKE_C_COMPILER_TARGET).
# There is no Windows SDK or MSVC runtime here, so CMake's compiler check makes
# a static library instead of linking a program; enough to configure a project
# and read the link lines it generates.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
