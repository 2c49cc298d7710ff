#!/usr/bin/env bash
# Start-up of kelv on a tiny KELV program (its grammar tables built on every run)
# against `lua5.4 -e ''`: alternating runs of the two, min and median wall time of
# each and their ratios. A benchmark, not a test: nothing here is run by CI.
#
#   bash bench/startup.sh [path-to-kelv] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
KELV=${1:-build/kelv}
ROUNDS=${2:-200}
PROGRAM=bench/programs/tiny.kelv

# Microseconds of one run of the command given.
wall() {
    local start end
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}

kelv_times=() lua_times=()
for ((round = 0; round < ROUNDS; ++round)); do
    kelv_times+=("$(wall "$KELV" --output=result "$PROGRAM" -- n=1)")
    lua_times+=("$(wall lua5.4 -e '')")
done

# min and median of the numbers on stdin.
summary() { sort -n | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }'; }
read -r kelv_min kelv_median < <(printf '%s\n' "${kelv_times[@]}" | summary)
read -r lua_min lua_median < <(printf '%s\n' "${lua_times[@]}" | summary)
awk -v km="$kelv_min" -v kd="$kelv_median" -v lm="$lua_min" -v ld="$lua_median" -v n="$ROUNDS" 'BEGIN {
    printf "%d alternating rounds      min ms   median ms\n", n
    printf "kelv tiny.kelv            %6.3f   %9.3f\n", km / 1000, kd / 1000
    printf "lua5.4 -e %c%c              %6.3f   %9.3f\n", 39, 39, lm / 1000, ld / 1000
    printf "kelv/lua                  %6.2fx  %8.2fx\n", km / lm, kd / ld
}'
