# Included by the install script: installs nbtav.pc with full, normalized paths below its `prefix`. Needs
# nbtav_libdir, nbtav_includedir and nbtav_binary_dir, and the project's description and version.
# `--prefix /` arrives without its slash.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "")
    set(prefix /)
endif()
cmake_path(ABSOLUTE_PATH prefix NORMALIZE)
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")

# `${prefix}/folder`, or the folder itself when it is a full path.
function(nbtav_below_prefix result folder)
    cmake_path(NORMAL_PATH folder)
    string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
    if(NOT IS_ABSOLUTE "${folder}")
        set(stem "\${prefix}")
        if(prefix STREQUAL "/")
            set(stem "")
        endif()
        set(folder "${stem}/${folder}")
    endif()
    set(${result} "${folder}" PARENT_SCOPE)
endfunction()

nbtav_below_prefix(libdir "${nbtav_libdir}")
nbtav_below_prefix(includedir "${nbtav_includedir}")

# One copy for each prefix, so that installs to two prefixes can run at once.
string(MD5 key "${prefix}")
set(file "${nbtav_binary_dir}/pkgconfig/${key}/nbtav.pc")
configure_file("${CMAKE_CURRENT_LIST_DIR}/nbtav.pc.in" "${file}" @ONLY)
if(IS_ABSOLUTE "${nbtav_libdir}")
    set(destination "${nbtav_libdir}/pkgconfig")
else()
    set(destination "${CMAKE_INSTALL_PREFIX}/${nbtav_libdir}/pkgconfig")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${file}")
