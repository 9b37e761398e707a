# Cross-builds the 32-bit Windows DLL with mingw-w64 (Debian's
# g++-mingw-w64-i686):
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#
# The test programs run under Wine, through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PATTERNA_MINGW_TRIPLET i686-w64-mingw32)
# The compilers with the posix thread model: the win32 model's libstdc++
# (GCC 12) has no std::mutex, which GoogleTest needs.  The library's own
# threads are Win32 threads (src/thread_os/thread_os_win32.cpp), and the
# static link keeps whatever the runtime takes from winpthread inside it.
set(CMAKE_C_COMPILER ${PATTERNA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PATTERNA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PATTERNA_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot only, never from the
# build machine; programs (Wine, objdump) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PATTERNA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc and libstdc++ are linked into every module, so that the DLL (and
# each test program) needs nothing but the system's own DLLs: a host gets
# the one file and nothing else.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(_patterna_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_patterna_wine_run}")
