#!/usr/bin/env bash
# Builds the project with clang under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# (or $ASAN_BUILD_DIR), runs the whole test suite there (the outside-host package test excepted;
# each fuzzer's committed corpus is replayed there as a test), then runs each libFuzzer target for a
# fixed number of executions from a fixed seed (FUZZ_RUNS, FUZZ_SEED), two at a time, so that the
# same commit gives the same result every time. The tests labelled server-stress are left out there.
# Any failed test, sanitizer report or fuzzer finding fails the script; a fuzzer's failing input is
# kept in <build>/fuzz-work/<target>/ and its log printed. The long random campaign is
# scripts/fuzz-campaign.sh, run by hand.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
runs="${FUZZ_RUNS:-20000}"
seed="${FUZZ_SEED:-1}"
jobs="$(nproc)"
started=$SECONDS

bash "$root/scripts/deps.sh"

export CC=clang-14 CXX=clang++-14
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DPRJDARO_SANITIZE=ON -DPRJDARO_FUZZ=ON -DPRJDARO_PACKAGE_TEST=OFF -DPRJDARO_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"
echo "== built in $((SECONDS - started)) s"

# Every sanitizer report ends the process with an error. Leaks are checked; the suppressions name
# only leaks inside system libraries, never our code.
asan=(detect_leaks=1 abort_on_error=1 strict_string_checks=1 detect_stack_use_after_return=1
    check_initialization_order=1 strict_init_order=1)
export ASAN_OPTIONS="$(IFS=:; echo "${asan[*]}")"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

tests_started=$SECONDS
# The heavy server tests (fifty stations, server kills, failover: label server-stress) run in the
# plain build only; every other server test runs here too.
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -LE server-stress)
echo "== test suite under the sanitizers: $((SECONDS - tests_started)) s"

# Each fuzz target runs under the repeatable driver (fuzz/FuzzRounds.cpp): its committed corpus
# once more, then FUZZ_RUNS mutations of it drawn from FUZZ_SEED, without coverage feedback, so
# that the same commit gives the same inputs every time. Qt's hash seed is fixed for the same
# reason. A generous guard against a hang counts as a failure. The coverage-guided, random
# campaign is scripts/fuzz-campaign.sh.
export QT_HASH_SEED=0
fuzz_started=$SECONDS
mapfile -t fuzzers < <(find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if ((${#fuzzers[@]} == 0)); then
    echo "no fuzz targets were built" >&2
    exit 1
fi
run_fuzzer() {
    local exe="$1" name work rc=0
    name="$(basename "$exe")"
    work="$build/fuzz-work/$name"
    rm -rf "$work"
    mkdir -p "$work"
    timeout 1200 "${exe}_rounds" --seed "$seed" --runs "$runs" --current "$work/failing-input" \
        "$root/fuzz/corpus/$name" >"$work/log" 2>&1 || rc=$?
    echo "$rc" >"$work/rc"
}
for exe in "${fuzzers[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do
        wait -n || true
    done
    run_fuzzer "$exe" &
done
wait
failed=()
for exe in "${fuzzers[@]}"; do
    name="$(basename "$exe")"
    work="$build/fuzz-work/$name"
    if [[ "$(cat "$work/rc" 2>/dev/null)" == 0 ]]; then
        printf '%-20s %s\n' "$name" "$(tail -n 1 "$work/log")"
    else
        failed+=("$name")
        echo "== $name FAILED; the end of its log:" >&2
        tail -n 60 "$work/log" >&2
    fi
done
echo "== fuzzers, $runs executions each from seed $seed: $((SECONDS - fuzz_started)) s"
echo "== total: $((SECONDS - started)) s"
if ((${#failed[@]} > 0)); then
    echo "Fuzzers that found a failure: ${failed[*]} (each failing input is in $build/fuzz-work/<target>/)" >&2
    exit 1
fi
