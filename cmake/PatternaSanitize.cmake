# Instrumented builds for the robustness checks.
#
# PATTERNA_SANITIZE builds everything, library and tests, with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report ends the
# program with an error.  PATTERNA_BUILD_FUZZ (clang only) adds the
# coverage instrumentation of libFuzzer to every object (unless
# PATTERNA_FUZZ_COVERAGE is OFF) and builds the fuzz target of fuzz/,
# with the sanitizers too unless PATTERNA_FUZZ_SANITIZERS is OFF: the
# fast build for long campaigns, with coverage from inline 8-bit counters
# and no tracing of comparisons, whose corpus the sanitized build, without
# coverage, then replays.  PATTERNA_TSAN builds
# everything with ThreadSanitizer instead, for the tests of the library's
# threads.

option(PATTERNA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PATTERNA_BUILD_FUZZ "Build the libFuzzer target (clang)" OFF)
option(PATTERNA_FUZZ_SANITIZERS "Build the fuzz target with ASan and UBSan (OFF: the fast build)" ON)
option(PATTERNA_FUZZ_COVERAGE "Instrument every object for libFuzzer's coverage (OFF: the target only replays inputs)" ON)

option(PATTERNA_TSAN "Build with ThreadSanitizer" OFF)

set(PATTERNA_SANITIZED OFF)
if(PATTERNA_TSAN)
  if(PATTERNA_SANITIZE OR PATTERNA_BUILD_FUZZ)
    message(FATAL_ERROR "PATTERNA_TSAN does not combine with AddressSanitizer")
  endif()
  set(PATTERNA_SANITIZED ON)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(PATTERNA_SANITIZE OR PATTERNA_BUILD_FUZZ)
  # Instrumented: the library leaves the runtime's symbols to the program.
  set(PATTERNA_SANITIZED ON)
endif()
if(PATTERNA_SANITIZE OR (PATTERNA_BUILD_FUZZ AND PATTERNA_FUZZ_SANITIZERS))
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(PATTERNA_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PATTERNA_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  # A build that only replays inputs (the sanitized one) needs no
  # coverage: its callbacks on every comparison of the kernels make the
  # replay many times slower.
  if(PATTERNA_FUZZ_COVERAGE)
    add_compile_options(-fsanitize=fuzzer-no-link)
    if(NOT PATTERNA_FUZZ_SANITIZERS)
      add_compile_options(-fno-sanitize-coverage=trace-cmp)
    endif()
  endif()
endif()
