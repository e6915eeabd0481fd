#!/usr/bin/env bash
# Builds the Debian packages from the build folder (cpack -G DEB) into a scratch folder and runs
# lintian, Debian's package checker, on them: any error fails; warnings and lesser tags are
# listed.
#   lintian.sh BUILD WORK
set -euo pipefail
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (Debian package lintian)"

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack"
fi
packages=("$work"/*.deb)
[[ ${#packages[@]} -eq 2 ]] || fail "cpack made ${#packages[@]} packages: ${packages[*]}"
# As CI runs it: lintian says once that it runs as root; that is not a finding.
status=0
lintian --tag-display-limit 0 --display-info --fail-on error "${packages[@]}" >"$work/lintian.log" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.log" || true
errors="$(grep -c '^E: ' "$work/lintian.log" || true)"
echo "lintian: $errors errors, $(grep -c '^W: ' "$work/lintian.log" || true) warnings," \
    "$(grep -c '^[IPX]: ' "$work/lintian.log" || true) other tags on $(basename -a "${packages[@]}" | tr '\n' ' ')"
[[ "$errors" -eq 0 && "$status" -eq 0 ]] || fail "lintian reports errors (status $status)"
