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

KELVS=("${1:-$ROOT/build/kelv}")
[[ $# -ge 2 ]] && KELVS+=("$2")
if [[ ! -x ${KELVS[0]} && $# -eq 0 ]]; then
    echo "building kelv into $ROOT/build ..." >&2
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$ROOT/build" --target kelv >/dev/null
fi
for kelv in "${KELVS[@]}"; do
    if [[ ! -x $kelv ]]; then
        echo "kelv executable not found: $kelv" >&2
        exit 1
    fi
done
for tool in "$TIME" luac5.4; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not found" >&2
        exit 1
    fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Writes a KELV program of about `lines` lines and its Lua twin. Three shapes of
# function take turns; each calls the one before it behind a condition that does not
# hold when run, so execute mode stays short.
generate() {
    local lines=$1 kelv=$2 lua=$3
    awk -v lines="$lines" -v kf="$kelv" -v lf="$lua" '
    function loop(k) {
        printf "int f%d(int a, int b) {\n    int s = a + b * %d;\n    int i = 0;\n    while (i < b) {\n", k, k % 9 + 1 > kf
        printf "        s = s + i %% 7;\n        i = i + 1;\n    }\n    if (s > 100000) {\n" > kf
        printf "        s = s - f%d(a, 1);\n    }\n    return s;\n}\n", k - 1 > kf
        printf "function f%d(a, b)\n    local s = a + b * %d\n    local i = 0\n    while i < b do\n", k, k % 9 + 1 > lf
        printf "        s = s + i %% 7\n        i = i + 1\n    end\n    if s > 100000 then\n" > lf
        printf "        s = s - f%d(a, 1)\n    end\n    return s\nend\n", k - 1 > lf
        return 12
    }
    function branch(k) {
        printf "int f%d(int a, int b) {\n    int t = a * 2 - b;\n    if (t < 0) {\n        t = 0 - t;\n", k > kf
        printf "    } else {\n        t = t + %d %% 13;\n    }\n    int u = t / 3 + a;\n", k > kf
        printf "    if (u > 100000 && b != %d) {\n        u = f%d(u, t);\n    }\n    return u + t;\n}\n", k, k - 1 > kf
        printf "function f%d(a, b)\n    local t = a * 2 - b\n    if t < 0 then\n        t = 0 - t\n", k > lf
        printf "    else\n        t = t + %d %% 13\n    end\n    local u = t // 3 + a\n", k > lf
        printf "    if u > 100000 and b ~= %d then\n        u = f%d(u, t)\n    end\n    return u + t\nend\n", k, k - 1 > lf
        return 13
    }
    function calls(k) {
        printf "int f%d(int a, int b) {\n    int p = (a + %d) * (b - 1);\n    int q = p %% 5 + a / 2;\n", k, k % 17 > kf
        printf "    if (!(q < 100000)) {\n        q = f%d(q, p) + f%d(p, q);\n    }\n", k - 1, k - 1 > kf
        printf "    return p - q * 2;\n}\n" > kf
        printf "function f%d(a, b)\n    local p = (a + %d) * (b - 1)\n    local q = p %% 5 + a // 2\n", k, k % 17 > lf
        printf "    if not (q < 100000) then\n        q = f%d(q, p) + f%d(p, q)\n    end\n", k - 1, k - 1 > lf
        printf "    return p - q * 2\nend\n" > lf
        return 8
    }
    BEGIN {
        printf "int f0(int a, int b) {\n    return a + b;\n}\n" > kf
        printf "function f0(a, b)\n    return a + b\nend\n" > lf
        written = 3
        for (k = 1; written < lines - 1; ++k) {
            if (k % 3 == 0) written += loop(k)
            else if (k % 3 == 1) written += branch(k)
            else written += calls(k)
        }
        printf "int r = f%d(1, 2);\n", k - 1 > kf
        printf "r = f%d(1, 2)\n", k - 1 > lf
    }'
}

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

generate 12 "$WORK/tiny.kelv" "$WORK/tiny.lua"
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
    generate "$lines" "$kelvFile" "$luaFile"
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
