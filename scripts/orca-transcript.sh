#!/usr/bin/env bash
# Runs Orca (the GNOME screen reader) against the demo host on a desktop of its own (Xvfb,
# openbox, a D-Bus session with the accessibility bus) and prints what Orca says at each step
# of a new trainee's registration and of a registered trainee's viewing, changing and saving.
# For a person to read before a release (CI holds Orca to what matters in
# tests/e2e/orca_e2e_test.py). Needs the packages of scripts/deps.txt, orca among them.
#   bash scripts/orca-transcript.sh [--path new|registered] [--pause SECONDS] [--keep-log FILE]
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
