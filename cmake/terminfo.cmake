# The terminal database's library (terminfo), which the console's terminal
# backend reads the terminal's description with, as the imported target
# DosSuite::terminfo: what pkg-config knows of it (the module tinfo), else
# the library found by name (some systems build it into ncursesw). The build
# and the installed CMake package both include this file.
if(NOT TARGET DosSuite::terminfo)
  add_library(DosSuite::terminfo INTERFACE IMPORTED)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(DOSSUITE_TERMINFO QUIET IMPORTED_TARGET tinfo)
  endif()
  if(TARGET PkgConfig::DOSSUITE_TERMINFO)
    target_link_libraries(DosSuite::terminfo INTERFACE PkgConfig::DOSSUITE_TERMINFO)
  else()
    find_library(DOSSUITE_TERMINFO_LIBRARY NAMES tinfow tinfo ncursesw REQUIRED)
    target_link_libraries(DosSuite::terminfo INTERFACE ${DOSSUITE_TERMINFO_LIBRARY})
  endif()
endif()
