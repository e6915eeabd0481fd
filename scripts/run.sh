#!/usr/bin/env bash
# Builds the demo host and the database tool (nothing else) and opens the host. When this user
# has no database folder set yet, it first creates a demo database holding one sample trainee
# in a per-user data folder and records that folder; an existing setting or database is never
# overwritten.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

bash "$root/scripts/deps.sh"
# Only what the demo needs: the tests and benchmarks are built by scripts/test.sh.
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target login-host candidate-db

tool="$build/tools/candidate-db"
if ! "$tool" show-setting >/dev/null 2>&1; then
    folder="${XDG_DATA_HOME:-$HOME/.local/share}/ziv_ede"
    mkdir -p "$folder"
    if ls "$folder" 2>/dev/null | grep -qix 'dblocal.mdb'; then
        "$tool" configure "$folder"
    else
        "$tool" init "$folder" --sample --configure
    fi
    echo "Demo database: $folder/dbLocal.mdb. The sample trainee's number is 123-45-6789;"
    echo "any other well-formed number registers a new trainee."
fi
echo "Store in use: $("$tool" show-setting)"
exec "$build/app/login-host" "$@"
