# The WebAssembly build: the module that JS hosts load (patterna.mjs, an
# ES module factory, and patterna.wasm beside it), and the settings the
# test programs need to run under node.  Included by the top-level
# CMakeLists.txt when building with emscripten.

option(PATTERNA_WASM_SIMD "Build the wasm module with the 128-bit vector kernels" OFF)
# The threaded module: the library's own pool on emscripten's pthreads
# (Web Workers over a SharedArrayBuffer), for pages that are cross-origin
# isolated.  Every object must be compiled with -pthread, which the
# library's sources read from CMAKE_CXX_FLAGS to choose the POSIX
# threads; the wasm-threads configure preset sets both.
option(PATTERNA_WASM_THREADS "Build the wasm module with threads (needs -pthread in CMAKE_C/CXX_FLAGS)" OFF)
if(PATTERNA_WASM_THREADS AND NOT (CMAKE_CXX_FLAGS MATCHES "-pthread" AND CMAKE_C_FLAGS MATCHES "-pthread"))
  message(FATAL_ERROR "PATTERNA_WASM_THREADS needs -DCMAKE_C_FLAGS=-pthread -DCMAKE_CXX_FLAGS=-pthread")
endif()

# Memory grows on demand, and an allocation that cannot be served returns
# null (Initialize then leaves the model empty) instead of aborting.
set(PATTERNA_WASM_MEMORY -sALLOW_MEMORY_GROWTH=1 -sABORTING_MALLOC=0)

if(PATTERNA_WASM_SIMD)
  # Only the kernels are compiled for SIMD: the reference form stays
  # scalar, as the oracle of the vector form.  A module holding one SIMD
  # instruction needs an engine with SIMD, so this is a build of its own.
  target_sources(patterna_objects PRIVATE ${PROJECT_SOURCE_DIR}/src/wasm/kernels_simd128.cpp)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/wasm/kernels_simd128.cpp
    TARGET_DIRECTORY patterna_objects PROPERTIES COMPILE_OPTIONS -msimd128)
  target_compile_definitions(patterna_objects PUBLIC PATTERNA_WASM_KERNELS=1)
  target_compile_definitions(patterna_static PUBLIC PATTERNA_WASM_KERNELS=1)
endif()

# The exports are the names of src/exports.txt, the one list of the
# public functions, plus the allocator through which a host places the
# settings record and the field copies in module memory.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/exports.txt _patterna_exports)
set(_patterna_exported "_malloc,_free")
foreach(_name IN LISTS _patterna_exports)
  string(APPEND _patterna_exported ",_${_name}")
endforeach()

# The loader is built for browsers and workers.  Node loads it too when the
# host passes the module's bytes as wasmBinary (the loader's node branch of
# this emscripten release is CommonJS and cannot run inside an ES module).
add_executable(patterna_wasm_module $<TARGET_OBJECTS:patterna_objects>)
set_target_properties(patterna_wasm_module PROPERTIES
  OUTPUT_NAME patterna
  SUFFIX .mjs
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/module
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/exports.txt)
target_link_options(patterna_wasm_module PRIVATE
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createPatterna
  "-sEXPORTED_FUNCTIONS=${_patterna_exported}"
  -sENVIRONMENT=web,worker
  # PatternaModelBytes returns an int64_t: as a BigInt, not cut to 32 bits.
  -sWASM_BIGINT=1
  -sFILESYSTEM=0
  ${PATTERNA_WASM_MEMORY})
if(PATTERNA_WASM_SIMD)
  target_link_options(patterna_wasm_module PRIVATE -msimd128)
endif()
if(PATTERNA_WASM_THREADS)
  # Eight workers are made when the module loads, so that
  # PatternaSetThreads(n <= 8) finds its threads ready: a worker made
  # later would only start once the calling thread returned to its event
  # loop, which the pool's start does not do, so a thread past the eighth
  # fails to start (STRICT=2) and the work goes to fewer, instead of
  # waiting for it for ever.  A shared memory grows slowly, so the module
  # starts with room for a 1024 x 1024 grid.
  set(PATTERNA_WASM_THREAD_POOL -pthread -sPTHREAD_POOL_SIZE=8 -sPTHREAD_POOL_SIZE_STRICT=2)
  target_link_options(patterna_wasm_module PRIVATE ${PATTERNA_WASM_THREAD_POOL}
    -sINITIAL_MEMORY=134217728 -sMAXIMUM_MEMORY=2147483648)
endif()

# What every wasm test program links with (tests/ and fuzz/ add it to
# their own programs): node runs them (CMAKE_CROSSCOMPILING_EMULATOR, see
# cmake/toolchain-wasm.cmake) and they read their data files straight
# from the host's file system.  In a threaded build they need the pool as
# the module has it: node runs the workers too, made before main, and the
# runtime exits with main, ending them, or their workers would keep node
# running.
set(PATTERNA_WASM_TEST_LINK_OPTIONS -sNODERAWFS=1 ${PATTERNA_WASM_MEMORY})
if(PATTERNA_WASM_THREADS)
  list(APPEND PATTERNA_WASM_TEST_LINK_OPTIONS ${PATTERNA_WASM_THREAD_POOL} -sEXIT_RUNTIME=1)
endif()
