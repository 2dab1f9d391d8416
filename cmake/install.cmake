# Installation: an installation directory that an embedding program points
# ROZOVEDAVO10v6 at. It holds the shared library under the GNUInstallDirs
# library directory, the public headers under include/, the data directory
# trvlib/ (its libs.lib names every file relative to ${ROZOVEDAVO10v6}, so the
# one copy works in the source tree and installed), a pkg-config file and a
# CMake package with the imported target tarvesse::tarvesse. Generators,
# tests, benchmarks and the static archive stay in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TRV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvesse)
set(TRV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS tarvesse EXPORT tarvesseTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/trvlib/ DESTINATION trvlib)

install(EXPORT tarvesseTargets NAMESPACE tarvesse:: DESTINATION ${TRV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarvesseConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarvesseConfig.cmake INSTALL_DESTINATION ${TRV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvesseConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarvesseConfig.cmake
  ${PROJECT_BINARY_DIR}/tarvesseConfigVersion.cmake DESTINATION ${TRV_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so an install
# under another --prefix than the configured one still works.
file(RELATIVE_PATH TRV_PC_TO_PREFIX /${TRV_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" TRV_PC_TO_PREFIX "${TRV_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvesse.pc.in ${PROJECT_BINARY_DIR}/tarvesse.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvesse.pc DESTINATION ${TRV_PKGCONFIG_DIR})
