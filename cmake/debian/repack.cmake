# Run by CPack after it has built the Debian packages: takes out the
# postinst and postrm that CPack writes for any package holding a shared
# object in a directory of the dynamic loader.  They only call ldconfig,
# which the package's trigger already does once dpkg is done, and a
# package with a postrm stays half-removed ("config-files") after
# apt remove until it is purged.  The package is otherwise rebuilt as it
# was, its md5sums unchanged.
find_program(_dpkg_deb dpkg-deb REQUIRED)
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_tree "${_deb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND ${_dpkg_deb} -R "${_deb}" "${_tree}" COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS "${_tree}/DEBIAN/postinst" OR EXISTS "${_tree}/DEBIAN/postrm")
    foreach(_script postinst postrm)
      if(EXISTS "${_tree}/DEBIAN/${_script}")
        file(READ "${_tree}/DEBIAN/${_script}" _text)
        # Only scripts that do nothing but ldconfig go.
        string(REGEX REPLACE "#[^\n]*\n|set -e\n|ldconfig\n|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n|fi\n|[ \t\n]" "" _rest "${_text}")
        if(NOT _rest STREQUAL "")
          message(FATAL_ERROR "${_deb}: ${_script} does more than call ldconfig:\n${_text}")
        endif()
        file(REMOVE "${_tree}/DEBIAN/${_script}")
      endif()
    endforeach()
    execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zxz -b "${_tree}" "${_deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${_tree}")
endforeach()
