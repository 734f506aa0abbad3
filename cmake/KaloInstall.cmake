# Install rules.
#
# The default components install what an application builds against: the
# library (soname libmpi_kalo_adapter.so, the name the platform loads), the
# public headers, a pkg-config file and a CMake package.
#
# The platform stand-ins and the simulated drivers belong to the component
# "simulator" and are installed only when it is asked for by name
# (cmake --install <build> --component simulator): on the target the real
# platform provides those libraries.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KALO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/mpi_kalo_adapter)
set(KALO_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS mpi_kalo_adapter
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")

# Both package files find the installation from where they sit, so an
# install with --prefix or DESTDIR works without reconfiguring.
file(RELATIVE_PATH KALO_PC_TO_PREFIX
  /${KALO_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" KALO_PC_TO_PREFIX "${KALO_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/mpi_kalo_adapter.pc.in
  ${PROJECT_BINARY_DIR}/install/mpi_kalo_adapter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/mpi_kalo_adapter.pc
  DESTINATION ${KALO_INSTALL_PKGCONFIGDIR} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mpi_kalo_adapter-config.cmake.in
  ${PROJECT_BINARY_DIR}/install/mpi_kalo_adapter-config.cmake
  INSTALL_DESTINATION ${KALO_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/install/mpi_kalo_adapter-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/install/mpi_kalo_adapter-config.cmake
  ${PROJECT_BINARY_DIR}/install/mpi_kalo_adapter-config-version.cmake
  DESTINATION ${KALO_INSTALL_CMAKEDIR} COMPONENT development)

# --- component "simulator": only on request --------------------------------
# The full driver-library flavour is the one installed; the minimal one has
# the same soname and exists for tests only.
foreach(_kalo_sim_target kalo_slog kalo_c_sec kalo_hal kalo_logsupp kalo_sim)
  if(TARGET ${_kalo_sim_target})
    install(TARGETS ${_kalo_sim_target}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT simulator EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT simulator EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.h")
