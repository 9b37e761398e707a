# Checks patterna.dll as a host's loader sees it, from the headers that
# OBJDUMP -p prints: a 32-bit x86 DLL (machine i386, PE32), exporting
# exactly the names of EXPECTED (one a line), and importing from no DLL
# but KERNEL32 and the C runtime msvcrt, so that the one file is all a
# host needs.  Nothing in it uses thread-local storage, which a DLL that
# is loaded and unloaded again and again must not take: no Tls* import,
# no TLS directory, no .tls section.  And since the DLL starts without the
# C runtime's start files, the library's objects (the archive OBJECTS)
# must hold no static constructors, which nothing would run.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
set(errors "")

if(NOT out MATCHES "file format pei-i386")
  string(APPEND errors "not an i386 PE file\n")
endif()
if(NOT out MATCHES "Magic[ \t]+010b[ \t]+\\(PE32\\)")
  string(APPEND errors "not a PE32 (32-bit) image\n")
endif()
if(NOT out MATCHES "Characteristics 0x[0-9a-fA-F]+\n([ \t]+[^\n]*\n)*[ \t]+DLL\n")
  string(APPEND errors "not marked as a DLL\n")
endif()

# Exports: the lines "[ n] Name" of the name pointer table.  Square
# brackets would keep CMake from splitting the lines into a list, so they
# become angle brackets first.
string(REPLACE "[" "<" text "${out}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(exports "")
set(in_table OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^<Ordinal/Name Pointer> Table")
    set(in_table ON)
  elseif(in_table AND line MATCHES "^[ \t]+<[ 0-9]+>[ \t]+([^ \t]+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_table)
    set(in_table OFF)
  endif()
endforeach()
list(SORT exports)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT exports STREQUAL expected)
  string(APPEND errors "exports differ:\n  got:      ${exports}\n  expected: ${expected}\n")
endif()

# Imports.
string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${out}")
set(imports "")
foreach(line IN LISTS dll_lines)
  string(REGEX REPLACE "^DLL Name: ([^ \t\n]+).*" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  list(APPEND imports "${dll}")
endforeach()
if(NOT imports)
  string(APPEND errors "no import table found\n")
endif()
foreach(dll IN LISTS imports)
  if(NOT dll MATCHES "^(kernel32|msvcrt)\\.dll$")
    string(APPEND errors "imports from ${dll}, which a host does not have\n")
  endif()
endforeach()

# Thread-local storage.
string(REGEX MATCHALL "[ \t][0-9]+[ \t]+Tls[A-Za-z]+" tls_imports "${out}")
if(tls_imports)
  string(APPEND errors "imports thread-local storage functions:${tls_imports}\n")
endif()
if(out MATCHES "Entry 9 [0-9a-fA-F]+ ([0-9a-fA-F]+) Thread Storage Directory")
  if(NOT CMAKE_MATCH_1 MATCHES "^0+$")
    string(APPEND errors "has a TLS directory\n")
  endif()
endif()
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT sections MATCHES "\\.text")
  string(APPEND errors "cannot list the sections\n")
elseif(sections MATCHES "[ \t]\\.tls")
  string(APPEND errors "has a .tls section\n")
endif()
if(OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -h ${OBJECTS} OUTPUT_VARIABLE object_sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT object_sections MATCHES "\\.text")
    string(APPEND errors "cannot list the sections of ${OBJECTS}\n")
  elseif(object_sections MATCHES "[ \t](\\.ctors|\\.init_array|\\.CRT\\\$X[CI][A-Z]*)[ \t\n.]")
    string(APPEND errors "${OBJECTS} holds static constructors (${CMAKE_MATCH_1}), which the DLL would not run\n")
  endif()
endif()

if(errors)
  message(FATAL_ERROR "${LIBRARY}:\n${errors}")
endif()
message(STATUS "i386 PE32 DLL; exports: ${exports}; imports: ${imports}")
