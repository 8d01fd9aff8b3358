# A linker map of each shipped binary in build/<preset>/link-maps/<binary>.map:
# it names every archive member and object file linked in, which the release
# check compares with the third-party notices.
set(PLUGREG_LINK_MAPS ${CMAKE_BINARY_DIR}/link-maps)
file(MAKE_DIRECTORY ${PLUGREG_LINK_MAPS})

function(plugreg_write_link_map target)
    if(MINGW)
        target_link_options(${target} PRIVATE -Wl,-Map=${PLUGREG_LINK_MAPS}/$<TARGET_FILE_NAME:${target}>.map)
    endif()
endfunction()
