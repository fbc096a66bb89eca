# Installation (`cmake --install build --prefix P`), the manual page and the Debian package
# (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

# The manual page is written from the built lmr's own help each time lmr is linked, so it
# cannot drift from `lmr --help`. Fuzz builds have no use for it. A cross build runs its lmr
# through the emulator (qemu-user for arm64) and writes the same page; without an emulator it
# cannot run lmr at all.
if(NOT LMR_BUILD_FUZZ)
  set(LMR_MANPAGE_DEFAULT ON)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(LMR_MANPAGE_DEFAULT OFF)
  endif()
  option(LMR_MANPAGE "Write the manual page lmr.1 at build time" ${LMR_MANPAGE_DEFAULT})
endif()
if(LMR_MANPAGE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(LMR_MANPAGE_FILE ${PROJECT_BINARY_DIR}/lmr.1)
  set(LMR_RUN_LMR $<TARGET_FILE:lmr>)
  if(CMAKE_CROSSCOMPILING)
    set(LMR_RUN_LMR ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:lmr>)
  endif()
  add_custom_command(
    OUTPUT ${LMR_MANPAGE_FILE}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/gen-manpage.py ${LMR_RUN_LMR}
            ${CMAKE_CURRENT_LIST_DIR}/lmr.1.in ${LMR_MANPAGE_FILE}
    DEPENDS lmr ${CMAKE_CURRENT_LIST_DIR}/gen-manpage.py ${CMAKE_CURRENT_LIST_DIR}/lmr.1.in
    COMMENT "Writing lmr.1 from the help of lmr"
    VERBATIM)
  add_custom_target(lmr_manpage ALL DEPENDS ${LMR_MANPAGE_FILE})
  if(LMR_BUILD_TESTS)
    add_test(NAME lmr_manpage_reads_without_warnings
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-manpage.sh ${LMR_MANPAGE_FILE})
  endif()
endif()

set(LMR_COMPLETION_DIR ${CMAKE_CURRENT_LIST_DIR}/completion)
install(TARGETS lmr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lmr)
if(LMR_MANPAGE)
  install(FILES ${LMR_MANPAGE_FILE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT lmr)
endif()
install(FILES ${LMR_COMPLETION_DIR}/lmr.bash RENAME lmr
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT lmr)
install(FILES ${LMR_COMPLETION_DIR}/_lmr
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT lmr)
install(FILES ${LMR_COMPLETION_DIR}/lmr.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT lmr)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT lmr)
# The stand-in service is a development tool: only `cmake --install build --component devserver`
# installs it.
if(TARGET lmr-devserver)
  install(TARGETS lmr-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT devserver EXCLUDE_FROM_ALL)
endif()

# One package, lmr_<version>_<arch>.deb, with what a plain install installs; its library
# dependencies are read from the binary.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lmr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The lmr developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Lumora password manager")
set(CPACK_PACKAGE_DESCRIPTION
    "lmr signs in to a Lumora account with the Master Password and Secret Key, keeps an \
encrypted session between invocations, and reads and changes items, vaults, documents, \
one-time passwords, people, groups and vault access. Every key and secret is encrypted \
and decrypted on the client.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
