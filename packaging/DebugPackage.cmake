# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS): makes the debug-symbols
# package again from its own files. CMake 3.25 lists that package's files in its md5sums by their
# absolute paths in the build folder, which dpkg cannot check and which make the package differ
# from one folder to another, and gives it no copyright or changelog. Debian's debug-symbols
# packages point their documentation folder at the package they belong to, name it as their
# source, and their files are not executable.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/ddeb-again)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${ddeb} ${root} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE debug_files RELATIVE ${root} ${root}/usr/lib/debug/*)
  foreach(f IN LISTS debug_files)
    file(CHMOD ${root}/${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  # The package depends on exactly its own version of lmr, so lmr's copyright and changelog
  # are there.
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym
       SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(md5sums "")
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK ${root}/${f})
      file(MD5 ${root}/${f} sum)
      string(APPEND md5sums "${sum}  ${f}\n")
    endif()
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
  file(READ ${root}/DEBIAN/control control)
  string(REGEX REPLACE "(^|\n)(Package: [^\n]*\n)" "\\1\\2Source: ${CPACK_PACKAGE_NAME}\n"
         control "${control}")
  file(WRITE ${root}/DEBIAN/control "${control}")

  # dpkg-deb sorts the files, owns them by root and, with SOURCE_DATE_EPOCH set, dates the
  # package and clamps every file's time to it: the same files give the same bytes.
  file(REMOVE ${ddeb})
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz --build ${root} ${ddeb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
