#!/usr/bin/env bash
# Runs Orca (the GNOME screen reader) against the demo host on a desktop of its own (Xvfb,
# openbox, a D-Bus session with the accessibility bus) and prints what Orca says at each step
# of one registration, from the number to the finished screen. For a person to read before a
# release; not part of CI. Needs the packages of scripts/deps.txt and Debian's orca.
#   bash scripts/orca-transcript.sh [--pause SECONDS] [--keep-log FILE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if ! command -v orca >/dev/null; then
    echo "orca is not installed (apt-get install orca)" >&2
    exit 2
fi
cmake --build "$build" --target login-host candidate-db >/dev/null
exec dbus-run-session -- /usr/bin/python3 "$root/scripts/orca_transcript.py" \
    --host "$build/app/login-host" --candidate-db "$build/tools/candidate-db" "$@"
