#!/usr/bin/env bash
# Start-up of kelv on a tiny KELV program (its grammar tables built on every run)
# against `lua5.4 -e ''`, in alternating runs with `/bin/true`, whose time is the
# cost of creating and ending a process. Prints min and median wall time of each
# command, the same figures net of the /bin/true baseline, and the ratios to lua;
# then host instruction counts (perf where the counter can be read, else callgrind,
# whose count is repeatable where wall time is not).
# A second kelv path (a build of another tree) is timed in the same rounds, so a
# before and an after come from one run. A benchmark, not a test: CI runs none of it.
#
#   bash bench/startup.sh [kelv [other-kelv]] [rounds]
#   bash bench/startup.sh build/kelv /tmp/base/build/kelv 500
set -euo pipefail
cd "$(dirname "$0")/.."
kelvs=()
rounds=500
for argument in "$@"; do
    if [[ $argument =~ ^[0-9]+$ ]]; then rounds=$argument; else kelvs+=("$argument"); fi
done
((${#kelvs[@]})) || kelvs=(build/kelv)
PROGRAM=bench/programs/tiny.kelv
for kelv in "${kelvs[@]}"; do
    [[ -x $kelv ]] || { echo "startup.sh: no executable kelv at $kelv" >&2; exit 1; }
done

# Microseconds of one run of the command given.
wall() {
    local start end
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo $((10#${end/./} - 10#${start/./}))
}

# The commands timed: each kelv, then lua, then the process baseline (always last).
labels=()
for kelv in "${kelvs[@]}"; do labels+=("kelv tiny.kelv ($kelv)"); done
labels+=("lua5.4 -e ''" "/bin/true")
count=${#labels[@]}
lua=$((count - 2)) base=$((count - 1))

# Microseconds of one run of command i.
run() {
    if (($1 == lua)); then
        wall lua5.4 -e ''
    elif (($1 == base)); then
        wall /bin/true
    else
        wall "${kelvs[$1]}" --output=result "$PROGRAM" -- n=1
    fi
}

# Each command once before timing, then the rounds; samples[i] collects command
# i's times, one per line.
samples=()
for ((i = 0; i < count; ++i)); do
    run "$i" >/dev/null
    samples[i]=""
done
for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < count; ++i)); do
        samples[i]+="$(run "$i")"$'\n'
    done
done

# min and median of the numbers on stdin.
summary() { sort -n | awk 'NF { v[++n] = $1 } END { print v[1], v[int((n + 1) / 2)] }'; }
mins=() medians=()
for ((i = 0; i < count; ++i)); do
    read -r mins[i] medians[i] < <(printf '%s' "${samples[i]}" | summary)
done

printf '%d alternating rounds; wall time in microseconds\n' "$rounds"
printf '%-44s %8s %8s   %8s %8s   %8s %8s\n' "" "raw min" "raw med" "net min" "net med" \
    "min/lua" "med/lua"
for ((i = 0; i < count; ++i)); do
    awk -v label="${labels[i]}" -v m="${mins[i]}" -v d="${medians[i]}" \
        -v bm="${mins[base]}" -v bd="${medians[base]}" \
        -v lm="${mins[lua]}" -v ld="${medians[lua]}" -v baseline=$((i == base)) 'BEGIN {
        nm = m - bm; nd = d - bd
        if (baseline) { printf "%-44s %8d %8d\n", label, m, d; exit }
        printf "%-44s %8d %8d   %8d %8d   %7.2fx %7.2fx\n", label, m, d, nm, nd,
            nm / (lm - bm), nd / (ld - bd)
    }'
done

# Host instructions of one run of each (the whole process: loader, static
# initialisers, main and exit): the hardware counter where perf can read it, else
# callgrind's count, which is the same in every run.
perf_instructions() {
    perf stat -x, -e instructions:u "$@" 2>&1 >/dev/null | awk -F, '$3 ~ /^instructions/ && $1 ~ /^[0-9]+$/ { print $1 }'
}
callgrind_instructions() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    rm -f "$out"
}
counter=""
if command -v perf >/dev/null && [[ -n $(perf_instructions /bin/true) ]]; then
    counter=perf
elif command -v valgrind >/dev/null; then
    counter=callgrind
fi
if [[ -n $counter ]]; then
    instructions() { "${counter}_instructions" "$@"; }
    lua_instructions=$(instructions lua5.4 -e '')
    printf '\n%-44s %12s   %s\n' "host instructions ($counter)" "count" "ratio to lua"
    for kelv in "${kelvs[@]}"; do
        count_kelv=$(instructions "$kelv" --output=result "$PROGRAM" -- n=1)
        awk -v label="kelv tiny.kelv ($kelv)" -v n="$count_kelv" -v l="$lua_instructions" \
            'BEGIN { printf "%-44s %12d   %6.2fx\n", label, n, n / l }'
    done
    printf '%-44s %12d   %6.2fx\n' "lua5.4 -e ''" "$lua_instructions" 1
fi
