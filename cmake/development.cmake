# The development files that `make install` installs beside the programs, for
# programs of one's own on the toolkit and the console: their public headers
# and those of the run-time support and DOS layers that theirs include, their
# static libraries, a CMake package (find_package(DosSuite CONFIG) gives
# DosSuite::toolkit and DosSuite::console) and a pkg-config file (dossuite).
# Internal headers are not installed. The CPack component is "development".
include(CMakePackageConfigHelpers)

set(DOSSUITE_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/dossuite)
# The libraries have short names (librts.a, libdos.a), so they get a folder of their own.
set(DOSSUITE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/dossuite)
set(DOSSUITE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DosSuite)
set(DOSSUITE_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The toolkit and the console, and the libraries they link.
set(exported_libraries keys rts dos console_tty console_core console toolkit)
foreach(library ${exported_libraries})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${DOSSUITE_INCLUDEDIR}>)
endforeach()
install(TARGETS ${exported_libraries} EXPORT DosSuiteTargets
        ARCHIVE DESTINATION ${DOSSUITE_LIBDIR} COMPONENT development)
install(EXPORT DosSuiteTargets NAMESPACE DosSuite:: DESTINATION ${DOSSUITE_CMAKEDIR} COMPONENT development)

# suite_install_headers(folder [names...]): the named headers of the folder,
# or all its public ones, included as from the repository root.
function(suite_install_headers folder)
  set(headers ${ARGN})
  if(NOT headers)
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  endif()
  list(TRANSFORM headers PREPEND ${PROJECT_SOURCE_DIR}/${folder}/)
  install(FILES ${headers} DESTINATION ${DOSSUITE_INCLUDEDIR}/${folder} COMPONENT development)
endfunction()
suite_install_headers(console)
suite_install_headers(toolkit)
suite_install_headers(platform/rts short_string.h errors.h)
suite_install_headers(platform/dos dos.h)
suite_install_headers(platform/keys keys.h)

configure_file(cmake/DosSuiteConfig.cmake.in DosSuiteConfig.cmake @ONLY)
write_basic_package_version_file(DosSuiteConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DosSuiteConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/DosSuiteConfigVersion.cmake
        cmake/terminfo.cmake
        DESTINATION ${DOSSUITE_CMAKEDIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved.
list(TRANSFORM CMAKE_DL_LIBS PREPEND -l OUTPUT_VARIABLE DOSSUITE_DL_FLAGS)
file(RELATIVE_PATH DOSSUITE_PREFIX_FROM_PKGCONFIG /prefix/${DOSSUITE_PKGCONFIGDIR} /prefix)
configure_file(cmake/dossuite.pc.in dossuite.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dossuite.pc DESTINATION ${DOSSUITE_PKGCONFIGDIR} COMPONENT development)

# The guide and the example program, as documentation beside the files.
install(FILES TOOLKIT.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dossuite-dev COMPONENT development)
install(FILES examples/menu_example/CMakeLists.txt examples/menu_example/main.cpp
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dossuite-dev/examples/menu_example COMPONENT development)
