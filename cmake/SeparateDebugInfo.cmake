# Ships binaries without debug sections: after each link, the debug information
# of a target moves to <file>.debug beside it, and the binary keeps only a
# .gnu_debuglink naming that file (which gdb and winedbg follow).
if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy of the toolchain not found: cannot separate the debug information")
endif()

function(plugreg_separate_debug_info target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
                $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

# The .debug files of the shipped binaries go to symbols/ of the installed tree
# and into the release's separate symbols archive.
function(plugreg_install_debug_info)
    foreach(target IN LISTS ARGN)
        install(FILES $<TARGET_FILE:${target}>.debug DESTINATION symbols COMPONENT symbols)
    endforeach()
endfunction()
