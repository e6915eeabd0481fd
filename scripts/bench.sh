#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/ or $BENCH_BUILD_DIR), runs them and prints one
# table. Run on demand; CI only builds them.
#
#   scripts/bench.sh              prints the table
#   scripts/bench.sh --readme     also writes it into bench/README.md
#
# BENCH_REPETITIONS (default 10) sets how often each benchmark is repeated; the repetitions of
# all benchmarks of one program are interleaved at random, and each figure is the median. A
# figure and its reference are also measured in alternating batches within each repetition.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
repetitions="${BENCH_REPETITIONS:-10}"
readme=()
if [[ "${1:-}" == "--readme" ]]; then
    readme=(--readme "$root/bench/README.md")
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRJDARO_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target store_bench widget_bench officer_bench server_bench login-host candidate-db >/dev/null

results="$build/bench/results"
mkdir -p "$results"
export QT_QPA_PLATFORM=offscreen
options=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
         --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true --benchmark_out_format=json)

echo "== store (the generated databases are kept in $build/bench/data)" >&2
"$build/bench/store_bench" "${options[@]}" --benchmark_filter='^pair_' --benchmark_out="$results/store.json" >&2
echo "== store on a throwaway PostgreSQL server" >&2
"$build/bench/server_bench" "${options[@]}" --benchmark_out="$results/server.json" >&2
echo "== control" >&2
"$build/bench/widget_bench" "${options[@]}" --benchmark_out="$results/widgets.json" 2>&1 \
    | grep -v propagateSizeHints >&2
echo "== officer: import and export (bench/README.md lists the figures)" >&2
"$build/bench/officer_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out_format=json --benchmark_out="$results/officer.json" >&2
echo "== officer: candidate-db against the sqlite3 shell, whole processes (bench/README.md lists the figures)" >&2
/usr/bin/python3 "$root/bench/officer_cli_bench.py" "$build/tools/candidate-db" --rounds 5 --xlsx \
    --work "$build/bench/data/officer-cli" >&2
echo "== demo host, form shown" >&2
memory_kb=$("$build/app/login-host" --screenshot "$results/form.png" \
    --screen form --report-memory | sed -n 's/^VmHWM: *\([0-9]*\) kB$/\1/p')
[[ -n "$memory_kb" ]] || { echo "login-host reported no peak memory" >&2; exit 1; }

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
machine="$(nproc) CPUs (nproc), $cpu_model, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/report.py" --store "$results/store.json" --server "$results/server.json" \
    --widgets "$results/widgets.json" \
    --memory-kb "$memory_kb" --machine "$machine" "${readme[@]}"
