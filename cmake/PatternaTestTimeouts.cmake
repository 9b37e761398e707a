# Every test has a time limit, so that a test that hangs (a thread that is
# never woken, a wait that never ends) fails the run instead of stalling it:
# ctest's own default limit is ten million seconds.
#
# PATTERNA_TEST_DEFAULT_TIMEOUT is the limit of a test that sets none
# itself (ctest --timeout only reaches tests without a limit).  The
# slow builds scale every limit: the sanitizers, node for the WebAssembly
# builds and Wine for the Windows build run the same tests several times
# slower than the native build.
set(PATTERNA_TEST_DEFAULT_TIMEOUT 120 CACHE STRING
  "Seconds a test may run in the native build unless it sets a limit of its own")

if(PATTERNA_SANITIZED OR EMSCRIPTEN OR CMAKE_CROSSCOMPILING)
  set(PATTERNA_TEST_TIME_SCALE 5)
else()
  set(PATTERNA_TEST_TIME_SCALE 1)
endif()

# patterna_timeout(VAR SECONDS): the limit for a test that takes SECONDS
# at most in the native build, scaled for this build.
function(patterna_timeout var seconds)
  math(EXPR _scaled "${seconds} * ${PATTERNA_TEST_TIME_SCALE}")
  set(${var} ${_scaled} PARENT_SCOPE)
endfunction()

patterna_timeout(PATTERNA_DEFAULT_TIMEOUT ${PATTERNA_TEST_DEFAULT_TIMEOUT})

# patterna_test_timeout(TEST SECONDS): a longer (or shorter) limit for one
# test of the current folder.
function(patterna_test_timeout test seconds)
  patterna_timeout(_limit ${seconds})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${_limit})
endfunction()

# patterna_default_timeouts(): the default limit on every test of the
# current folder that has none; called at the end of each folder that
# adds tests.  Tests found by gtest_discover_tests are added when ctest
# runs, so they get theirs through its PROPERTIES.
function(patterna_default_timeouts)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  foreach(_test IN LISTS _tests)
    get_test_property(${_test} TIMEOUT _limit)
    if(NOT _limit)
      set_tests_properties(${_test} PROPERTIES TIMEOUT ${PATTERNA_DEFAULT_TIMEOUT})
    endif()
  endforeach()
endfunction()
