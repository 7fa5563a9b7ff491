# Run by cpack after the packages are made (CPACK_POST_BUILD_SCRIPTS): puts right what cpack
# 3.25 gets wrong in the -dbgsym package. Its md5sums names files by their absolute path in
# cpack's work folder, so dpkg could never check them; and like Debian's own -dbgsym
# packages it takes its documentation folder from the package it belongs to.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "-dbgsym_.*\\.ddeb$")
    continue()
  endif()
  set(dir "${ddeb}.fix")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND dpkg-deb -R "${ddeb}" "${dir}" COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${dir}/DEBIAN/control" pkg REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" owner "${pkg}")

  file(GLOB_RECURSE debug_files RELATIVE "${dir}" "${dir}/usr/*")
  list(SORT debug_files)
  set(sums "")
  foreach(f IN LISTS debug_files)
    file(CHMOD "${dir}/${f}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${dir}/${f}" sum)
    string(APPEND sums "${sum}  ${f}\n")
  endforeach()
  file(WRITE "${dir}/DEBIAN/md5sums" "${sums}")
  file(MAKE_DIRECTORY "${dir}/usr/share/doc")
  file(CREATE_LINK "${owner}" "${dir}/usr/share/doc/${owner}-dbgsym" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${dir}" "${ddeb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${dir}")
endforeach()
