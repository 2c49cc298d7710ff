#!/usr/bin/env bash
# Runs the same algorithms as KASM programs on kelv and as Lua scripts on lua5.4, each
# as a whole process several times, and prints the median wall time of each and their
# ratio, one line per program. A benchmark, not a test: nothing here is run by CI.
#
#   bash bench/compare-lua.sh [path-to-kelv]
#
# Without a path the script uses build/kelv and builds it (Release) when it is missing.
# Environment: RUNS (default 7) runs per program; SUM_N and FIB_N set the sizes.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PROGRAMS=$ROOT/bench/programs
RUNS=${RUNS:-7}
SUM_N=${SUM_N:-100000000}
FIB_N=${FIB_N:-30}

KELV=${1:-$ROOT/build/kelv}
if [[ ! -x $KELV ]]; then
    if [[ $# -ge 1 ]]; then
        echo "kelv executable not found: $KELV" >&2
        exit 1
    fi
    echo "building kelv into $ROOT/build ..." >&2
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$ROOT/build" --target kelv >/dev/null
fi

if ! command -v lua5.4 >/dev/null 2>&1; then
    echo "installing lua5.4 ..." >&2
    SUDO=
    if [[ $(id -u) -ne 0 ]]; then
        SUDO=sudo
    fi
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq lua5.4 >/dev/null
fi

# Wall time of one run of the command in seconds; its standard output goes to the
# file named by the first argument.
time_once() {
    local output=$1
    shift
    local start end
    start=$(date +%s%N)
    "$@" >"$output"
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# Median of the microsecond counts given as arguments.
median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# compare <label> <kasm file> <output variable> <lua file> <n>
compare() {
    local label=$1 kasm=$2 output=$3 lua=$4 n=$5
    local kelv_times=() lua_times=()
    for ((run = 0; run < RUNS; ++run)); do
        kelv_times+=("$(time_once "$WORK/kelv.out" "$KELV" --language=KASM --output="$output" "$kasm" -- "n=$n")")
        lua_times+=("$(time_once "$WORK/lua.out" lua5.4 "$lua" "$n")")
    done
    if ! cmp -s "$WORK/kelv.out" "$WORK/lua.out"; then
        echo "$label: results differ: kelv $(cat "$WORK/kelv.out"), lua $(cat "$WORK/lua.out")" >&2
        exit 1
    fi
    local kelv_median lua_median
    kelv_median=$(median "${kelv_times[@]}")
    lua_median=$(median "${lua_times[@]}")
    awk -v label="$label" -v k="$kelv_median" -v l="$lua_median" -v r="$RUNS" 'BEGIN {
        printf "%-28s kelv %9.3f s   lua5.4 %9.3f s   lua/kelv %6.2fx   (median of %d)\n",
               label, k / 1e6, l / 1e6, (k > 0 ? l / k : 0), r
    }'
}

compare "sum 0..N-1 loop (N=$SUM_N)" "$PROGRAMS/sum_loop.kasm" sum "$PROGRAMS/sum_loop.lua" "$SUM_N"
compare "fib(N) call/ret (N=$FIB_N)" "$PROGRAMS/fib.kasm" result "$PROGRAMS/fib.lua" "$FIB_N"
