# Fails unless every test that ctest would run in BUILD_DIR has a time
# limit of its own (TIMEOUT), so that a hanging test cannot stall a run.
#   cmake -DCTEST=ctest -DBUILD_DIR=build -P check_timeouts.cmake
execute_process(COMMAND ${CTEST} --show-only=json-v1
  WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${status}): ${errors}")
endif()

string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest lists no tests in ${BUILD_DIR}")
endif()
set(missing "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${listing}" tests ${i} name)
  # The stand-in that gtest_discover_tests adds for a test program not
  # built yet fails by itself; the real tests come once it is built.
  if(name MATCHES "_NOT_BUILT$")
    continue()
  endif()
  set(limit "")
  string(JSON properties ERROR_VARIABLE no_properties GET "${listing}" tests ${i} properties)
  if(NOT no_properties)
    string(JSON nprops LENGTH "${properties}")
    if(nprops GREATER 0)
      math(EXPR plast "${nprops} - 1")
      foreach(j RANGE ${plast})
        string(JSON pname GET "${properties}" ${j} name)
        if(pname STREQUAL "TIMEOUT")
          string(JSON limit GET "${properties}" ${j} value)
        endif()
      endforeach()
    endif()
  endif()
  # A limit of 0 (or none) means none; ten thousand seconds is none too.
  if(limit STREQUAL "" OR limit LESS_EQUAL 0 OR limit GREATER 10000)
    list(APPEND missing "${name} (${limit})")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "tests without a usable TIMEOUT:\n  ${lines}")
endif()
message(STATUS "${count} tests, each with a TIMEOUT")
