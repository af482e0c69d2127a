# The Debian package of everything `make install` installs: the programs and
# their manual pages. `make package` builds it into the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dossuite)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Programs first made for a single-user PC running DOS, for the Linux terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "Small programs first made for a single-user PC running DOS, rebuilt in C++20 to run\n natively on Linux, in a terminal and on the host's files. Each has a manual page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DOS suite developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries come from the programs themselves where dpkg-shlibdeps
# can read them (with the versions they need); elsewhere the same list, unversioned.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6")
endif()
include(CPack)
