include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

install(TARGETS nbtav EXPORT nbtav INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/nbtav TYPE INCLUDE)

# Every dependency is private, so the exported target is the whole package.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nbtav)
install(EXPORT nbtav NAMESPACE nbtav:: FILE nbtavConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(nbtavConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nbtavConfigVersion.cmake DESTINATION ${package_dir})

# Written as it is installed, for the prefix that `cmake --install --prefix` may choose after configuring.
install(CODE "
    set(nbtav_libdir [[${CMAKE_INSTALL_LIBDIR}]])
    set(nbtav_includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
    set(nbtav_binary_dir [[${PROJECT_BINARY_DIR}]])
    set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/pkgconfig.cmake]])
")
