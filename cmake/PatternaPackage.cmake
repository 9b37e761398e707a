# Release packages, made with CPack (scripts/package runs it):
#   - on Linux, two Debian packages split the usual way: libpatterna1 with
#     the shared object, libpatterna-dev with the header, the unversioned
#     link, the CMake package and the pkg-config file;
#   - on Windows, one zip of the DLL, its import libraries and .def, the
#     header, the README and the licence.
# Only the top-level project packages, and only what it installs.

if(NOT PROJECT_IS_TOP_LEVEL OR NOT PATTERNA_INSTALL)
  return()
endif()

set(PATTERNA_PACKAGE_MAINTAINER "The patterna developers <patterna@example.org>" CACHE STRING
  "Maintainer named in the Debian packages")
option(PATTERNA_DEBIAN_DOCS
  "Install the copyright and changelog files of the Debian packages (scripts/package sets it)" OFF)

set(CPACK_PACKAGE_NAME patterna)
set(CPACK_PACKAGE_VENDOR "the patterna developers")
set(CPACK_PACKAGE_CONTACT "${PATTERNA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # One zip of everything a host needs; the CMake package and the
  # pkg-config file of the mingw build stay out of it.
  set(CPACK_COMPONENTS_ALL runtime dev docs)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME patterna-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME patterna-${PROJECT_VERSION}-win64)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # The dev package holds two install components, one group.
  set(CPACK_COMPONENTS_ALL runtime dev config)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(_patterna_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpatterna${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"simulation of two reacting and diffusing species (shared library)
patterna simulates two reacting and diffusing species on a planar grid and
on a line of 150 cells, with explicit Euler steps and zero-flux borders,
and renders the result as three colour planes and as bar lengths. Every
build computes the same results bit for bit.
.
This package contains the shared library.")
  # The shlibs file tells dpkg-shlibdeps which package provides the
  # SONAME; any later 1.x release satisfies what a program built against
  # this one needs.  The trigger runs ldconfig; the postinst and postrm
  # that CPack adds to call it as well are taken out again afterwards
  # (debian/repack.cmake).
  set(PATTERNA_DEBIAN_VERSION ${_patterna_deb_version})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in
    ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${PROJECT_BINARY_DIR}/debian/shlibs)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/repack.cmake)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME libpatterna-dev)
  set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${_patterna_deb_version})")
  set(CPACK_DEBIAN_DEVEL_DESCRIPTION
"simulation of two reacting and diffusing species (development files)
patterna simulates two reacting and diffusing species on a planar grid and
on a line of 150 cells, with explicit Euler steps and zero-flux borders,
and renders the result as three colour planes and as bar lengths. Every
build computes the same results bit for bit.
.
This package contains the header, the CMake package (patterna::patterna)
and the pkg-config file.")

  if(PATTERNA_DEBIAN_DOCS)
    # Each Debian package carries its own copyright file and changelog.
    string(TIMESTAMP PATTERNA_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(PATTERNA_DEBIAN_VERSION ${_patterna_deb_version})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
      ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
    find_program(PATTERNA_GZIP gzip REQUIRED)
    execute_process(
      COMMAND ${PATTERNA_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog.Debian
      OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
      COMMAND_ERROR_IS_FATAL ANY)
    foreach(_component runtime dev)
      if(_component STREQUAL "runtime")
        set(_package ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
      else()
        set(_package ${CPACK_DEBIAN_DEVEL_PACKAGE_NAME})
      endif()
      install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
          ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package}
        COMPONENT ${_component})
    endforeach()
  endif()
endif()

include(CPack)

cpack_add_component(runtime DISPLAY_NAME "Shared library")
cpack_add_component(dev DISPLAY_NAME "Header and import libraries" GROUP devel)
cpack_add_component(config DISPLAY_NAME "CMake package and pkg-config file" GROUP devel)
cpack_add_component(docs DISPLAY_NAME "README and licence")
cpack_add_component_group(devel)
