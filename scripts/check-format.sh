#!/usr/bin/env bash
# Checks every tracked C++ file (*.cpp, *.h) against the committed .clang-format and lists the
# files that drift from it; exit status 1 when any does. CI runs it. To fix: clang-format -i FILE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
drift=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        drift+=("$file")
    fi
done
if ((${#drift[@]} > 0)); then
    echo "Not formatted as .clang-format says (clang-format -i FILE fixes it):" >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
fi
echo "clang-format: ${#files[@]} files as .clang-format says"
