# The two builds of the library, told apart by the pointer size: x86 (32-bit
# hosts) and x64 (64-bit hosts), from the same sources.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PLUGREG_ARCH x64)
    set(PLUGREG_PACKAGE_ARCH win64)
    set(PLUGREG_DLLTOOL_MACHINE i386:x86-64)
    set(PLUGREG_MINGW_TRIPLET x86_64-w64-mingw32)
    set(PLUGREG_SYSTEM_PROCESSOR AMD64)
    # PluginManager.exe is a 32-bit program for now, in the win32 release only.
    set(PLUGREG_WITH_MANAGER OFF)
else()
    set(PLUGREG_ARCH x86)
    set(PLUGREG_PACKAGE_ARCH win32)
    set(PLUGREG_DLLTOOL_MACHINE i386)
    set(PLUGREG_MINGW_TRIPLET i686-w64-mingw32)
    set(PLUGREG_SYSTEM_PROCESSOR x86)
    set(PLUGREG_WITH_MANAGER ON)
endif()
