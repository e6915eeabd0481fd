#!/usr/bin/env bash
# Installs the package into a scratch prefix and builds and runs an outside host against it.
set -euo pipefail
build="$1"
work="$2"
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$(dirname "${BASH_SOURCE[0]}")/host" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
"$work/host/host"
