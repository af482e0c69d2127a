# The Debian packages of what `make install` installs, built by `make package`
# into the build directory: dossuite, the programs with their manual pages,
# and dossuite-dev, the development files (cmake/development.cmake), which
# depends on the first and on the ncurses development package (terminfo's
# library and header).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dossuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SUITE_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/strip_static_libraries.cmake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DOS suite developers <dossuite@example.org>")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME dossuite)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "programs first made for a PC running DOS, for the Linux terminal
Six small programs first made for a single-user PC running DOS, rebuilt in
C++20 to run natively on Linux, in a terminal and on the host's files: a menu
toolkit demonstration, its help file generator, a librarian of compiled
units, a resident print spooler, an expanded-memory heap test and a routine
patching demonstration. Each has a manual page.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME dossuite-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "dossuite (= ${PROJECT_VERSION}), libncurses-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "menu toolkit and text console of the DOS suite (development files)
The text-mode menu toolkit of the DOS suite (windows, a menu bar, pull-downs
with a value column, field entry, pick lists, a file picker and context help
from a help file) and the text console under it, as C++20 headers and static
libraries, with a CMake package (DosSuite) and a pkg-config file (dossuite).")

# The programs' run-time libraries come from the programs themselves where
# dpkg-shlibdeps can read them (with the versions they need); elsewhere the
# same list, unversioned.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The C++ run-time is linked into the programs.
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libtinfo6")
endif()

# Each package's copyright file and changelog, as Debian keeps them.
add_custom_command(OUTPUT changelog.gz
  COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > changelog.gz"
  DEPENDS packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS changelog.gz)
foreach(component programs development)
  string(TOUPPER ${component} upper)
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()
include(CPack)
