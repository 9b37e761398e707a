# WebAssembly (wasm32) with Debian's emscripten:
#
#   NODE_PATH=/usr/share/nodejs \
#     cmake -S . -B build/wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-wasm.cmake
#
# (emcc runs parts of itself under node and finds Debian's acorn through
# NODE_PATH.)  -DPATTERNA_WASM_SIMD=ON builds the module with the 128-bit
# vector kernels of src/wasm.  cmake/PatternaWasm.cmake adds the module.

# The tests run under node.  Node 20's built-in fetch makes the loader of
# emscripten 3.1.6 try to fetch the .wasm file instead of reading it, and
# the emulator that emcmake would pass carries a flag that node 20
# rejects; the platform file below keeps a value set before it.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/node;--no-experimental-fetch"
    CACHE STRING "Runs the wasm test programs")
endif()

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
