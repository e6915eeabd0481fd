#!/usr/bin/env bash
# Builds the project and runs every test (CTest). This is what CI runs; a compiler warning is
# an error here (PRJDARO_WERROR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" -DPRJDARO_WERROR=ON
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
