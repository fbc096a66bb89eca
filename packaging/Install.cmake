# Installation (`cmake --install build --prefix P`), the manual page, the changelog and the
# Debian packages (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

# The manual page is written from the built lmr's own help, and the flags each command's row
# declares, each time lmr is linked, so it cannot drift from `lmr --help`; it is installed
# compressed, as Debian installs manual pages.
# Fuzz builds have no use for it, nor for the changelog. A cross build runs lmr and
# lmr_command_flags through the emulator (qemu-user for arm64) and writes the same page; without
# an emulator it cannot run them at all.
if(NOT LMR_BUILD_FUZZ)
  set(LMR_MANPAGE_DEFAULT ON)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(LMR_MANPAGE_DEFAULT OFF)
  endif()
  option(LMR_MANPAGE "Write the manual page lmr.1 at build time" ${LMR_MANPAGE_DEFAULT})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(GZIP_PROGRAM gzip REQUIRED)
endif()
if(LMR_MANPAGE)
  # The flags each command's row declares, for the page's per-command lists; built, never
  # installed.
  add_executable(lmr_command_flags ${CMAKE_CURRENT_LIST_DIR}/command-flags.cc)
  target_compile_options(lmr_command_flags PRIVATE ${LMR_WARNINGS})
  target_link_libraries(lmr_command_flags PRIVATE lmr_cli)
  set(LMR_MANPAGE_FILE ${PROJECT_BINARY_DIR}/lmr.1)
  set(LMR_RUN_WITH "")
  if(CMAKE_CROSSCOMPILING)
    set(LMR_RUN_WITH ${CMAKE_CROSSCOMPILING_EMULATOR} --)
  endif()
  add_custom_command(
    OUTPUT ${LMR_MANPAGE_FILE} ${LMR_MANPAGE_FILE}.gz
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/gen-manpage.py ${LMR_RUN_WITH}
            $<TARGET_FILE:lmr> $<TARGET_FILE:lmr_command_flags> ${CMAKE_CURRENT_LIST_DIR}/lmr.1.in
            ${LMR_MANPAGE_FILE}
    # -n: no name or time in the header, so the same page compresses to the same bytes.
    COMMAND ${GZIP_PROGRAM} -9nkf ${LMR_MANPAGE_FILE}
    DEPENDS lmr lmr_command_flags ${CMAKE_CURRENT_LIST_DIR}/gen-manpage.py
            ${CMAKE_CURRENT_LIST_DIR}/lmr.1.in
    COMMENT "Writing lmr.1 from the help of lmr"
    VERBATIM)
  add_custom_target(lmr_manpage ALL DEPENDS ${LMR_MANPAGE_FILE}.gz)
  if(BUILD_TESTING)
    add_test(NAME lmr_manpage_reads_without_warnings
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-manpage.sh ${LMR_MANPAGE_FILE})
    # The interpreter by its path: a test whose command is an executable target runs under the
    # emulator of a cross build, and this one is the build machine's.
    add_test(NAME lmr_manpage_lists_command_flags
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-manpage-flags.py
                     ${LMR_MANPAGE_FILE} ${LMR_RUN_WITH} $<TARGET_FILE:lmr_command_flags>)
  endif()
endif()

# The package's maintainer signs the changelog and is named in the package; packagers set their
# own.
set(LMR_PACKAGE_MAINTAINER "The lmr developers <lmr@lumora.com>" CACHE STRING
    "Maintainer of the Debian package, as: Name <address>")
# CHANGELOG.md, kept for users, in the form Debian's tools read (changelog.gz of a native
# package), compressed as the manual page is.
if(NOT LMR_BUILD_FUZZ)
  set(LMR_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/changelog)
  add_custom_command(
    OUTPUT ${LMR_CHANGELOG_FILE}.gz
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/gen-changelog.py
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_NAME} ${PROJECT_VERSION}
            ${LMR_PACKAGE_MAINTAINER} ${LMR_CHANGELOG_FILE}
    COMMAND ${GZIP_PROGRAM} -9nf ${LMR_CHANGELOG_FILE}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gen-changelog.py ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    COMMENT "Writing the Debian changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_target(lmr_changelog ALL DEPENDS ${LMR_CHANGELOG_FILE}.gz)
endif()

set(LMR_COMPLETION_DIR ${CMAKE_CURRENT_LIST_DIR}/completion)
install(TARGETS lmr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lmr)
if(LMR_MANPAGE)
  install(FILES ${LMR_MANPAGE_FILE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT lmr)
endif()
install(FILES ${LMR_COMPLETION_DIR}/lmr.bash RENAME lmr
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT lmr)
install(FILES ${LMR_COMPLETION_DIR}/_lmr
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT lmr)
install(FILES ${LMR_COMPLETION_DIR}/lmr.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT lmr)
# The copyright file names the license in Debian's machine-readable form; Debian wants no
# other copy of the license beside it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT lmr)
if(NOT LMR_BUILD_FUZZ)
  install(FILES ${LMR_CHANGELOG_FILE}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT lmr)
endif()
# The stand-in service is a development tool: only `cmake --install build --component devserver`
# installs it.
if(TARGET lmr-devserver)
  install(TARGETS lmr-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT devserver EXCLUDE_FROM_ALL)
endif()

# Two packages: lmr_<version>_<arch>.deb, with what a plain install installs and lmr stripped,
# and lmr-dbgsym_<version>_<arch>.ddeb, with the debug information taken out of it (found by
# build id under /usr/lib/debug). Library dependencies are read from the binary.
# cpack reads every value as written here, backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The lmr developers")
set(CPACK_PACKAGE_CONTACT "${LMR_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION [[
lmr signs in to a Lumora account with the Master Password and the Secret Key,
keeps an encrypted session between invocations, and reads and changes items,
vaults, documents, one-time passwords, people, groups and vault access.

Every key and secret is encrypted and decrypted on the client: the service only
ever sees them sealed.]])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The install prefix and the scripts that mend the packages apply to the Debian packages alone.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake)
set(CPACK_LMR_OBJCOPY ${CMAKE_OBJCOPY})

# The source tarball, lmr-<version>.tar.gz (`cpack --config build/CPackSourceConfig.cmake`): the
# tree without build folders, git's own files, editors' and tools' leftovers and the service's
# databases. cpack matches each path in full, so the patterns start at the top of the tree,
# whatever folders lie above it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" LMR_SOURCE_TOP "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${LMR_SOURCE_TOP}/build[^/]*/"
    "^${LMR_SOURCE_TOP}/\\.git(/|$)"
    "^${LMR_SOURCE_TOP}/compile_commands\\.json$"
    "^${LMR_SOURCE_TOP}/(.*/)?(\\.cache|__pycache__|\\.vscode|\\.idea)/"
    "^${LMR_SOURCE_TOP}/.*(~|\\.sw[a-p]|\\.py[co]|\\.orig|\\.rej|\\.db|\\.db\\.[^/]*)$"
    "^${LMR_SOURCE_TOP}/(.*/)?(#[^/]*#|\\.#[^/]*|\\.DS_Store)$")
include(CPack)
