# Run by cpack between installing into the package's folder and making the packages
# (CPACK_PRE_BUILD_SCRIPTS): what only the Debian package gets. lmr loses its .comment section
# (the compilers' version strings), which Debian strips from every binary; cpack then moves its
# debug information to the debug-symbols package. lintian's overrides of the package are added.
set(prefix ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB binaries ${prefix}/bin/*)
foreach(f IN LISTS binaries)
  execute_process(COMMAND ${CPACK_LMR_OBJCOPY} --remove-section=.comment ${f}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# (Copied, not installed: file(INSTALL) would put it under $DESTDIR, which cpack still sets.)
file(MAKE_DIRECTORY ${prefix}/share/lintian/overrides)
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     ${prefix}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
