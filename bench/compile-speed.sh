#!/usr/bin/env bash
# Compile speed and peak memory of the KELV compiler on generated programs of many
# small functions (locals, arithmetic, if/else, while, calls), against luac5.4 -p
# on the same program written in Lua (line for line). For each size it prints the
# best wall time of kelv --mode=compile-info and of luac5.4 -p out of RUNS
# interleaved rounds, their ratio, and the peak memory of kelv in the modes
# compile-info and execute as bytes per source byte: (max RSS - the max RSS of the
# same mode on a tiny program) / file size. Given a second kelv, both are measured
# side by side in the same rounds. A benchmark, not a test: nothing here is run by CI.
#
#   bash bench/compile-speed.sh [path-to-kelv [path-to-other-kelv]]
#
# Without a path the script uses build/kelv and builds it (Release) when it is missing.
# Needs GNU time (/usr/bin/time, Debian package "time") and luac5.4.
# Environment: LINES_LIST (default "1000 10000 100000 300000"), RUNS (default 7).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LINES_LIST=${LINES_LIST:-1000 10000 100000 300000}
RUNS=${RUNS:-7}
TIME=/usr/bin/time

source "$ROOT/bench/kelv-paths.sh"
for tool in "$TIME" luac5.4; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not found" >&2
        exit 1
    fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# small_functions LINES KELV-FILE LUA-FILE: the programs (bench/small-functions.sh).
source "$ROOT/bench/small-functions.sh"

# Microseconds of one run.
time_once() {
    local start end
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}

# Max RSS in KiB of one run of kelv in a mode.
peak_kib() {
    local kelv=$1 mode=$2 file=$3
    "$TIME" -f '%M' -o "$WORK/time" "$kelv" -m "$mode" "$file" >/dev/null
    tail -n 1 "$WORK/time"
}

small_functions 12 "$WORK/tiny.kelv" "$WORK/tiny.lua"
declare -A base
for kelv in "${KELVS[@]}"; do
    for mode in compile-info execute; do
        base["$kelv|$mode"]=$(peak_kib "$kelv" "$mode" "$WORK/tiny.kelv")
    done
done

printf '%8s %10s %-5s %11s %11s %7s %13s %10s\n' lines bytes kelv "kelv ms" "luac ms" ratio "compile B/B" "exec B/B"
for lines in $LINES_LIST; do
    kelvFile=$WORK/program-$lines.kelv
    luaFile=$WORK/program-$lines.lua
    small_functions "$lines" "$kelvFile" "$luaFile"
    bytes=$(stat -c %s "$kelvFile")
    luac5.4 -p "$luaFile"
    for kelv in "${KELVS[@]}"; do
        if ! "$kelv" -m compile-info "$kelvFile" >/dev/null; then
            echo "kelv failed to compile $kelvFile" >&2
            exit 1
        fi
    done
    # Interleaved rounds: every command once per round.
    declare -A best=()
    for ((round = 0; round < RUNS; ++round)); do
        elapsed=$(time_once luac5.4 -p "$luaFile")
        if [[ -z ${best[luac]:-} ]] || ((elapsed < best[luac])); then best[luac]=$elapsed; fi
        for kelv in "${KELVS[@]}"; do
            elapsed=$(time_once "$kelv" -m compile-info "$kelvFile")
            if [[ -z ${best[$kelv]:-} ]] || ((elapsed < best[$kelv])); then best[$kelv]=$elapsed; fi
        done
    done
    number=0
    for kelv in "${KELVS[@]}"; do
        number=$((number + 1))
        compilePeak=$(peak_kib "$kelv" compile-info "$kelvFile")
        executePeak=$(peak_kib "$kelv" execute "$kelvFile")
        awk -v lines="$(wc -l <"$kelvFile")" -v bytes="$bytes" -v number="$number" -v k="${best[$kelv]}" \
            -v l="${best[luac]}" -v cp="$compilePeak" -v cb="${base["$kelv|compile-info"]}" \
            -v ep="$executePeak" -v eb="${base["$kelv|execute"]}" \
            'BEGIN { printf "%8d %10d %-5s %11.1f %11.1f %7.2f %13.1f %10.1f\n", lines, bytes, "#" number, \
                     k / 1000, l / 1000, k / l, (cp - cb) * 1024 / bytes, (ep - eb) * 1024 / bytes }'
    done
    unset best
    rm -f "$kelvFile" "$luaFile"
done
if [[ ${#KELVS[@]} -gt 1 ]]; then
    echo "#1 = ${KELVS[0]}"
    echo "#2 = ${KELVS[1]}"
fi
