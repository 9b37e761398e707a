# Builds the 32-bit x86 Linux variant with the build machine's compilers
# in -m32 mode (Debian's gcc-multilib and g++-multilib):
#
#   cmake -S . -B build/i686-linux -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake
#
# The programs run natively, so this is not a cross build for CMake.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
