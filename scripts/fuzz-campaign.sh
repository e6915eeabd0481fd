#!/usr/bin/env bash
# The long, random fuzzing campaign, run by hand before a change to a parser, a validator or the
# CSV code is called done (CI replays the corpus and runs a short fixed-seed round instead).
#
#   scripts/fuzz-campaign.sh [TARGET...]     default: every fuzz target
#
# Each target runs for FUZZ_MINUTES minutes (default 10) from a random seed, two at a time, in the
# sanitizer build of scripts/sanitize.sh (build-asan/, or $ASAN_BUILD_DIR; configured and built
# here if needed). A failing input is minimised and copied into fuzz/corpus/<target>/ as
# finding-<sha1>, where CI replays it from then on: commit it together with the fix. With
# FUZZ_MERGE=1 the inputs that reached new code are also merged, minimised, into the corpus.
# Exit status 1 when any target found a failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
minutes="${FUZZ_MINUTES:-10}"
jobs="$(nproc)"

bash "$root/scripts/deps.sh"
export CC=clang-14 CXX=clang++-14
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DPRJDARO_SANITIZE=ON -DPRJDARO_FUZZ=ON -DPRJDARO_PACKAGE_TEST=OFF -DPRJDARO_BENCH=OFF >/dev/null

if (($# > 0)); then
    targets=("$@")
else
    mapfile -t targets < <(cd "$root/fuzz" && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

campaign="$build/fuzz-campaign"
run_target() {
    local name="$1" exe="$build/fuzz/$1" work="$campaign/$1" seed rc=0
    seed="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
    rm -rf "$work"
    mkdir -p "$work/corpus"
    echo "$seed" >"$work/seed"
    "$exe" -seed="$seed" -max_total_time=$((minutes * 60)) -timeout=60 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$root/fuzz/corpus/$name" \
        >"$work/log" 2>&1 || rc=$?
    echo "$rc" >"$work/rc"
}

started=$SECONDS
for name in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do
        wait -n || true
    done
    echo "== $name: $minutes min"
    run_target "$name" &
done
wait

failed=()
for name in "${targets[@]}"; do
    work="$campaign/$name"
    printf '%-20s seed %s, %s executions, exit %s\n' "$name" "$(cat "$work/seed")" \
        "$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")" "$(cat "$work/rc")"
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [[ -e "$artifact" ]] || continue
        minimised="$artifact.min"
        "$build/fuzz/$name" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$minimised" \
            "$artifact" >/dev/null 2>&1 || true
        [[ -s "$minimised" ]] || minimised="$artifact"
        target="$root/fuzz/corpus/$name/finding-$(sha1sum "$minimised" | cut -c1-12)"
        cp "$minimised" "$target"
        echo "   finding kept as ${target#"$root"/}"
        failed+=("$name")
    done
    if [[ "$(cat "$work/rc")" != 0 ]] && [[ ! " ${failed[*]} " == *" $name "* ]]; then
        failed+=("$name")
        tail -n 40 "$work/log" >&2
    fi
    if [[ "${FUZZ_MERGE:-0}" == 1 ]]; then
        before=$(ls "$root/fuzz/corpus/$name" | wc -l)
        "$build/fuzz/$name" -merge=1 "$root/fuzz/corpus/$name" "$work/corpus" >/dev/null 2>&1 || true
        echo "   corpus: $before -> $(ls "$root/fuzz/corpus/$name" | wc -l) inputs"
    fi
done
echo "== campaign: $((SECONDS - started)) s"
if ((${#failed[@]} > 0)); then
    echo "Targets that found a failure: ${failed[*]} (logs in $campaign/)" >&2
    exit 1
fi
