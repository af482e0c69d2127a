# Run by CPack once it has installed the packages' files and before it packs
# them: the static libraries lose their debugging sections and the compiler's
# version notes (.comment), as Debian strips the static libraries it
# packages, so that dossuite-dev holds no path of the machine it was built on.
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_DIRECTORY}/*.a")
foreach(archive IN LISTS archives)
  execute_process(COMMAND "${CPACK_SUITE_STRIP}" --strip-debug --remove-section=.comment
                          --enable-deterministic-archives "${archive}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
