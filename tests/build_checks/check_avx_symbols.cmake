# Checks that an object compiled for AVX2 or AVX-512 defines no symbol
# that another object could define too.  An inline function, or a
# template instantiated on other types, compiled there would be a weak
# definition among equal ones: the linker keeps one of them for the whole
# library, possibly this one, whose AVX instructions would then run on a
# processor without them.  So every symbol the object gives to the linker
# must be an instantiation on its own vector type VECTOR (no other object
# can produce that name), a name that the regular expression ALLOWED
# matches (the object's table of kernels), one of the thunks that
# 32-bit position-independent code gets in every object alike, or type
# information, which is data.  Names are
# read mangled, where the type's name appears as it is written.
#
#   cmake -DNM=nm -DOBJECT=kernels_avx2.o -DVECTOR=VecAvx2
#         -DALLOWED=kAvx2Kernels -P check_avx_symbols.cmake
execute_process(COMMAND ${NM} --defined-only --format=posix ${OBJECT}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(instantiations 0)
set(strays "")
foreach(line IN LISTS lines)
  # "name type value [size]"; a lower-case type is local to the object
  # (the unique globals of type u are not).
  if(NOT line MATCHES "^([^ ]+) ([A-Za-z]) ")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_2 MATCHES "^[a-tv-z]$")
    continue()
  endif()
  string(FIND "${name}" "${VECTOR}" at)
  if(NOT at EQUAL -1)
    math(EXPR instantiations "${instantiations} + 1")
  elseif(name MATCHES "^_ZT[IS]")
    # Type information (the sanitizers' function checks emit it for the
    # kernels' function types) is data, the same bytes in every object
    # that defines it: whichever copy the linker keeps runs no code.
    continue()
  elseif(NOT name MATCHES "${ALLOWED}" AND NOT name MATCHES "^__x86\\.get_pc_thunk\\.")
    list(APPEND strays "${name}")
  endif()
endforeach()
if(strays)
  foreach(name IN LISTS strays)
    message(NOTICE "stray symbol: ${name}")
  endforeach()
  message(FATAL_ERROR "${OBJECT} defines symbols outside the instantiations on ${VECTOR}")
endif()
if(instantiations EQUAL 0)
  message(FATAL_ERROR "${OBJECT} defines no instantiation on ${VECTOR}: not the object meant")
endif()
message(STATUS "${OBJECT}: ${instantiations} instantiations on ${VECTOR}, nothing else")
