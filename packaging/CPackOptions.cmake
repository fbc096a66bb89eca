# Read by cpack once for each kind of package it makes (CPACK_PROJECT_CONFIG_FILE): the Debian
# packages install under /usr and are mended before and after cpack makes them; the source
# tarball keeps the tree's own layout.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebugPackage.cmake)
endif()
