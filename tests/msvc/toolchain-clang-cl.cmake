# A consumer built for the MSVC ABI: clang-cl and lld-link, for the Windows
# that the including toolchain file names (CMAKE_SYSTEM_PROCESSOR and
# CMAKE_C_COMPILER_TARGET).
# There is no Windows SDK or MSVC runtime here, so CMake's compiler check makes
# a static library instead of linking a program; enough to configure a project
# and read the link lines it generates.
set(CMAKE_SYSTEM_NAME Windows)
# The default LLVM's tools, whichever major version the system has.
execute_process(COMMAND llvm-config --bindir OUTPUT_VARIABLE llvm_bin OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_C_COMPILER ${llvm_bin}/clang-cl)
set(CMAKE_LINKER ${llvm_bin}/lld-link)
set(CMAKE_AR ${llvm_bin}/llvm-lib)
set(CMAKE_MT ${llvm_bin}/llvm-mt)
set(CMAKE_RC_COMPILER ${llvm_bin}/llvm-rc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
