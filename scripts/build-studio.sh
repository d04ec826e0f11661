#!/usr/bin/env bash
# Builds Pointillo Studio into build/wasm/studio: the page and the core as
# WebAssembly, with Debian's emscripten. The studio's targets of the `wasm`
# build, which shares its core libraries with the replay player.
set -euo pipefail
cd "$(dirname "$0")/.."
# emscripten's JavaScript optimizer needs Debian's acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if [[ ! -f build/wasm/build.ninja ]]; then
    cmake --preset wasm >/dev/null
fi
cmake --build --preset wasm --target pointillo_studio -j "${JOBS:-2}"
