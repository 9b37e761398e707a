# The import library of MSVC's format for patterna.dll.
#
# The mingw linker writes libpatterna.dll.a, an import library in GNU
# format.  MSVC's linker expects the short import format that its own
# librarian makes from a .def file; llvm-dlltool writes the same format
# from the same .def file, as bin/patterna.lib next to the DLL.  Names in
# the .def file are undecorated; for 32-bit x86 the tool adds the leading
# underscore of cdecl C symbols itself and records the undecorated name
# as the one to import, which is what the DLL exports.

if(NOT MINGW)
  return()
endif()

find_program(PATTERNA_LLVM_DLLTOOL
  NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
  DOC "llvm-dlltool, which writes the MSVC import library")
if(NOT PATTERNA_LLVM_DLLTOOL)
  message(WARNING "llvm-dlltool not found: no MSVC import library (patterna.lib) is made")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_patterna_dlltool_machine i386)
else()
  set(_patterna_dlltool_machine i386:x86-64)
endif()
set(PATTERNA_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/bin/patterna.lib)
add_custom_command(OUTPUT ${PATTERNA_MSVC_IMPORT_LIBRARY}
  COMMAND ${PATTERNA_LLVM_DLLTOOL} -m ${_patterna_dlltool_machine}
    -d ${PROJECT_BINARY_DIR}/src/patterna.def
    -l ${PATTERNA_MSVC_IMPORT_LIBRARY}
  DEPENDS ${PROJECT_BINARY_DIR}/src/patterna.def
  COMMENT "Writing the MSVC import library patterna.lib"
  VERBATIM)
add_custom_target(patterna_msvc_import_library ALL
  DEPENDS ${PATTERNA_MSVC_IMPORT_LIBRARY})
