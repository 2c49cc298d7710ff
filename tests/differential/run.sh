#!/usr/bin/env bash
# Runs the differential KELV test for many generated programs, in chunks spread over a
# few processes; prints every mismatch with its seed and a summary at the end.
#   tests/differential/run.sh [PROGRAMS] [JOBS] [FIRST_SEED] [BUILD_DIR]
# defaults: 1000000 programs, 4 processes, seed 1, ./build. One mismatch alone:
#   KELV_DIFF_SEED=<seed> KELV_DIFF_COUNT=1 KELV_DIFF_SHOW=1 \
#     BUILD_DIR/tests/differential/differential_tests --gtest_filter='*Reference*'
set -euo pipefail

programs=${1:-1000000}
jobs=${2:-4}
first_seed=${3:-1}
build_dir=${4:-build}
chunk=${KELV_DIFF_CHUNK:-20000}
binary="$build_dir/tests/differential/differential_tests"
[[ -x "$binary" ]] || { echo "missing $binary: build first" >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_chunk() {
    local start=$1 count=$2 binary=$3 logs=$4
    # A chunk that hangs (a miscompiled endless loop in the plain run) is cut off.
    local status=0
    KELV_DIFF_SEED=$start KELV_DIFF_COUNT=$count timeout 3600 "$binary" \
        --gtest_filter='*GeneratedPrograms*' > "$logs/chunk-$start.log" 2>&1 || status=$?
    # A mismatch fails the test (status 1); anything else is a crash or a timeout (124).
    if [[ $status != 0 ]] && ! grep -q '^seed [0-9]*:' "$logs/chunk-$start.log"; then
        echo "chunk from seed $start failed (exit $status)" >> "$logs/chunk-$start.log"
    fi
}
export -f run_chunk

start_time=$(date +%s)
for ((start = first_seed; start < first_seed + programs; start += chunk)); do
    count=$(( first_seed + programs - start < chunk ? first_seed + programs - start : chunk ))
    echo "$start $count"
done | xargs -P "$jobs" -n 2 bash -c 'run_chunk "$0" "$1" '"'$binary'"' '"'$logs'"

mismatches=$(cat "$logs"/*.log | grep -c '^seed [0-9]*:' || true)
failed_chunks=$(cat "$logs"/*.log | grep -c '^chunk from seed' || true)
cat "$logs"/*.log | grep -E '^seed [0-9]+:|^chunk from seed' | cut -c1-300 || true
checked=$(cat "$logs"/*.log | sed -n 's/^\[differential\] programs \([0-9]*\).*/\1/p' | paste -sd+ - | bc)
echo "programs checked: ${checked:-0} from seed $first_seed, mismatches: $mismatches, failed chunks: $failed_chunks," \
     "$(( $(date +%s) - start_time )) s"
[[ "$mismatches" == 0 && "$failed_chunks" == 0 ]]
