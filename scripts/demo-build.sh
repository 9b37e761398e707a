# Builds the demo host and the library it loads into build/demo; sourced by
# scripts/demo and scripts/docs-images after lib.sh.
ensure_packages build-essential cmake ninja-build pkg-config libpng-dev libwebp-dev nlohmann-json3-dev \
  libcli11-dev
log "building the demo host (build/demo)"
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPATTERNA_BUILD_TOOLS=ON -DPATTERNA_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(jobs)" --target patterna-demo >/dev/null
