# Compiler settings shared by every target of the project.
#
# The results of the library are defined bit for bit, so the compiler must
# neither fuse a multiply and an add nor regroup floating-point
# arithmetic, and 32-bit x86 builds must compute doubles with SSE2, never
# with the x87 unit and its wider registers.

include(CheckCXXSourceCompiles)

check_cxx_source_compiles("
#if !defined(__i386__) && !defined(_M_IX86)
#error not 32-bit x86
#endif
int main() { return 0; }" PATTERNA_TARGET_IS_X86_32)

# Any x86 target, 32 or 64 bits: the vector kernels are built for it.
check_cxx_source_compiles("
#if !defined(__i386__) && !defined(_M_IX86) && !defined(__x86_64__) && !defined(_M_X64)
#error not x86
#endif
int main() { return 0; }" PATTERNA_TARGET_IS_X86)

function(patterna_exact_fp target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(PATTERNA_TARGET_IS_X86_32)
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()

function(patterna_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(PATTERNA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Stack alignment of 32-bit x86 code.  Hosts built by other compilers
# guarantee only 4-byte alignment when they call an export, while GCC
# assumes 16 bytes on Linux (and code that spills SSE values to aligned
# slots then faults).  -mincoming-stack-boundary=2 makes every function
# of the library assume 4 bytes and realign its own frame where it needs
# more (16 bytes for SSE2, 32 for AVX), so no entry path can be missed;
# functions that need no aligned slot pay nothing.  (mingw-w64 GCC on
# i686 realigns 32-byte AVX frames too; only x86-64 mingw cannot.  The
# Windows build also makes the kernels' aligned vector moves unaligned,
# see src/CMakeLists.txt.)  Clang has no such option; -mstackrealign is
# its equivalent.
function(patterna_x86_32_stack target)
  if(NOT PATTERNA_TARGET_IS_X86_32)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -mincoming-stack-boundary=2)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -mstackrealign)
  endif()
endfunction()

# The kernels are the product: a parent project that adds patterna with
# add_subdirectory and builds without a build type, or as Debug, would
# otherwise get them unoptimised and a hundred times slower.  The
# library's own sources are compiled with -O3, as in a release build, in
# those configurations (after the configuration's flags, so that it wins
# over -O0; -O2 left the planar step 1.6 times slower); the exactness
# flags above apply as always, so the results are the same.
# -DPATTERNA_OPTIMIZE=OFF leaves the choice to the build type.
option(PATTERNA_OPTIMIZE "Optimise the library's sources whatever the build type" ON)
function(patterna_optimized target)
  if(PATTERNA_OPTIMIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      "$<$<OR:$<CONFIG:Debug>,$<STREQUAL:$<CONFIG>,>>:-O3>")
  endif()
endfunction()
