# Install rules: the header, the shared library (with its SONAME links on
# Linux; the DLL in bin/ and its import libraries and .def in lib/ on
# Windows), a CMake package with the imported target patterna::patterna,
# and a pkg-config file.  Both the CMake package and the pkg-config file
# find everything relative to their own location, so an installed tree
# can be moved or unpacked anywhere.
#
# The files fall into install components, which the release packages
# (cmake/PatternaPackage.cmake) split:
#   runtime  the shared library or DLL;
#   dev      the header, the unversioned link or the import libraries;
#   config   the CMake package and the pkg-config file;
#   docs     the README and the licence.

# A project that adds patterna with add_subdirectory installs it only if
# it asks for it.
option(PATTERNA_INSTALL "Generate patterna's install rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT PATTERNA_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PATTERNA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/patterna" CACHE STRING
  "Where the CMake package goes, relative to the prefix")
set(PATTERNA_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
  "Where patterna.pc goes, relative to the prefix")

install(TARGETS patterna EXPORT patternaTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/patterna.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

if(WIN32)
  # The export list, for linkers and tools that make their own import
  # library, and the import library of MSVC's format where it was made.
  install(FILES ${PROJECT_BINARY_DIR}/src/patterna.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(PATTERNA_MSVC_IMPORT_LIBRARY)
    install(FILES ${PATTERNA_MSVC_IMPORT_LIBRARY}
      DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
endif()

# The CMake package.  SameMajorVersion: the major version is the SONAME's,
# the one that changes when the interface breaks.
install(EXPORT patternaTargets
  NAMESPACE patterna::
  DESTINATION ${PATTERNA_INSTALL_CMAKEDIR}
  COMPONENT config)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/patternaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/patternaConfig.cmake
  INSTALL_DESTINATION ${PATTERNA_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/patternaConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/patternaConfig.cmake
    ${PROJECT_BINARY_DIR}/patternaConfigVersion.cmake
  DESTINATION ${PATTERNA_INSTALL_CMAKEDIR}
  COMPONENT config)

# The pkg-config file finds the prefix from ${pcfiledir}, the directory
# it is read from, and the other directories from the prefix.
foreach(_dir PATTERNA_INSTALL_PKGCONFIGDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${_dir}}")
    message(FATAL_ERROR "${_dir} must be relative to the prefix for a relocatable install")
  endif()
endforeach()
file(RELATIVE_PATH _patterna_pc_up "/${PATTERNA_INSTALL_PKGCONFIGDIR}" "/")
string(REGEX REPLACE "/$" "" _patterna_pc_up "${_patterna_pc_up}")
set(PATTERNA_PC_PREFIX "\${pcfiledir}/${_patterna_pc_up}")
# A system install (the Debian packages) names its prefix outright, as
# the system's own .pc files do, so that pkg-config recognises the
# system's directories and prints no -I or -L for them.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(PATTERNA_PC_PREFIX /usr)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/patterna.pc.in ${PROJECT_BINARY_DIR}/patterna.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/patterna.pc
  DESTINATION ${PATTERNA_INSTALL_PKGCONFIGDIR}
  COMPONENT config)

# The README and the licence: at the top of the tree on Windows, where
# they sit beside bin/ and lib/ in the zip, in the documentation
# directory elsewhere.
if(WIN32)
  set(_patterna_docdir .)
else()
  set(_patterna_docdir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${_patterna_docdir}
  COMPONENT docs)
