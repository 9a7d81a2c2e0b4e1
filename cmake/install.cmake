include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

install(TARGETS nbtav EXPORT nbtav INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/nbtav TYPE INCLUDE)

# Every dependency is private, so the exported target is the whole package.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nbtav)
install(EXPORT nbtav NAMESPACE nbtav:: FILE nbtavConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(nbtavConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nbtavConfigVersion.cmake DESTINATION ${package_dir})

# Relative to the file itself, because `cmake --install --prefix` comes after it is written.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/nbtav.pc.in nbtav.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nbtav.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
