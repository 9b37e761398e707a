# Builds the demo host and the library it loads into build/demo; sourced by
# scripts/demo and scripts/docs-images after lib.sh.
ensure_packages build-essential cmake ninja-build pkg-config libpng-dev libwebp-dev nlohmann-json3-dev \
  libcli11-dev
log "building the demo host (build/demo)"
configure_preset demo
cmake --build build/demo -j "$(jobs)" --target patterna-demo >/dev/null
