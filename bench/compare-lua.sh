#!/usr/bin/env bash
# Runs the same algorithms on kelv (as KELV and KASM programs) and as Lua scripts on
# lua5.4 and on luajit with its compiler off (-joff), each as a whole process, and
# prints one table: the best wall time of each out of RUNS runs and the ratios. The
# runs are interleaved (every command once per round, RUNS rounds), so that the load
# of a shared machine falls on all of them alike. Then the same for kelv's verified
# and profiled runs against its plain ones, and the start-up of a tiny KELV program
# against lua5.4 -e ''. A benchmark, not a test: nothing here is run by CI.
#
# The general-code suite (bench/programs/general/suite.list) runs beside these rows:
# each program's whole output must equal its Lua twin's on both Lua engines, and a
# difference is flagged in the table and fails the script. Its summary gives the
# median and the lowest speed ratio against lua5.4 and the lowest against luajit -joff.
# luajit has no `//`: it runs a copy of each twin with `a // b` written
# math.floor(a / b) (the twins use `//` only between plain names and numbers).
#
#   bash bench/compare-lua.sh [path-to-kelv]
#   BEFORE=/tmp/old/build/kelv bash bench/compare-lua.sh
#
# With BEFORE set to another kelv executable (a build of an earlier tree), every kelv
# command also runs with that one in the same rounds, and each table gains its time
# and the speed-up of the kelv measured over it, so a before and an after come from
# one run.
#
# Without a path the script uses build/kelv and builds it (Release) when it is missing.
# Environment: RUNS (default 7) rounds; SUM_N, NESTED_N, VEC_N set the loop sizes;
# MEASURE=cpu ranks the runs by the process's CPU time (user + system, millisecond
# resolution) instead of wall time, which waiting for a busy machine does not inflate.
# GENERAL=only times the general suite alone (with its run-mode rows), GENERAL=off
# leaves it out; ONLY (a blank-separated list of names) keeps those programs of it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PROGRAMS=$ROOT/bench/programs
RUNS=${RUNS:-7}
MEASURE=${MEASURE:-wall}
SUM_N=${SUM_N:-30000000}
NESTED_N=${NESTED_N:-4000}
VEC_N=${VEC_N:-3000000}
GENERAL=${GENERAL:-on}
ONLY=${ONLY:-}
case $GENERAL in
on | only | off) ;;
*)
    echo "GENERAL must be on, only or off: $GENERAL" >&2
    exit 1
    ;;
esac

# shellcheck source=suite.sh
source "$ROOT/bench/suite.sh"
find_kelv "$@"

missing=()
command -v lua5.4 >/dev/null 2>&1 || missing+=(lua5.4)
command -v luajit >/dev/null 2>&1 || missing+=(luajit)
if ((${#missing[@]})); then
    echo "installing ${missing[*]} ..." >&2
    SUDO=
    if [[ $(id -u) -ne 0 ]]; then
        SUDO=sudo
    fi
    $SUDO apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# ---- The commands ------------------------------------------------------------------
# Each command has a key; its standard output goes to $WORK/<key>.out, its best time
# in microseconds to BEST[<key>].

declare -A COMMAND BEST
KEYS=()
add() {
    local key=$1
    shift
    COMMAND[$key]=$(printf '%q ' "$@")
    KEYS+=("$key")
}

BEFORE=${BEFORE:-}
if [[ -n $BEFORE && ! -x $BEFORE ]]; then
    echo "BEFORE: kelv executable not found: $BEFORE" >&2
    exit 1
fi
kelv() {
    add "$1" "$KELV" "${@:2}"
    if [[ -n $BEFORE ]]; then
        add "before.$1" "$BEFORE" "${@:2}"
    fi
}
lua() { add "$1" lua5.4 "$PROGRAMS/$2" "$3"; add "$1.jit" luajit -joff "$PROGRAMS/$2" "$3"; }

if [[ $GENERAL != only ]]; then
    kelv kasm_sum --language=KASM --output=sum "$PROGRAMS/sum_loop.kasm" -- "n=$SUM_N"
    lua lua_sum sum_loop.lua "$SUM_N"
    kelv kasm_stack --language=KASM --output=result "$PROGRAMS/while_stack.kasm" -- "n=$SUM_N"
    kelv kelv_while --output=result "$PROGRAMS/while_sum.kelv" -- "n=$SUM_N"
    lua lua_while while_sum.lua "$SUM_N"
    kelv kelv_for --output=result "$PROGRAMS/for_sum.kelv" -- "n=$SUM_N"
    lua lua_for for_sum.lua "$SUM_N"
    kelv kelv_nested --output=result "$PROGRAMS/nested_loops.kelv" -- "n=$NESTED_N"
    lua lua_nested nested_loops.lua "$NESTED_N"
    for n in 30 32; do
        kelv "kelv_fib$n" --output=result "$PROGRAMS/fib.kelv" -- "n=$n"
        lua "lua_fib$n" fib.lua "$n"
    done
    kelv kasm_fib30 --language=KASM --output=result "$PROGRAMS/fib.kasm" -- "n=30"
    kelv kelv_vec3 --output=result "$PROGRAMS/vec3_loop.kelv" -- "n=$VEC_N"
    lua lua_vec3_tables vec3_tables.lua "$VEC_N"
    lua lua_vec3_locals vec3_locals.lua "$VEC_N"
    # Verified and profiled runs of the stack-slot loop, fib and the vector loop.
    kelv kelv_while_verify --verify --output=result "$PROGRAMS/while_sum.kelv" -- "n=$SUM_N"
    kelv kelv_while_profile --profile --verbose --output=result "$PROGRAMS/while_sum.kelv" -- "n=$SUM_N"
    kelv kelv_fib30_verify --verify --output=result "$PROGRAMS/fib.kelv" -- "n=30"
    kelv kelv_fib30_profile --profile --verbose --output=result "$PROGRAMS/fib.kelv" -- "n=30"
    kelv kelv_vec3_verify --verify --output=result "$PROGRAMS/vec3_loop.kelv" -- "n=$VEC_N"
    kelv kelv_vec3_profile --profile --verbose --output=result "$PROGRAMS/vec3_loop.kelv" -- "n=$VEC_N"
    # Start-up: a tiny KELV program (the grammar's tables are built on every run).
    kelv kelv_start --output=result "$PROGRAMS/tiny.kelv" -- "n=1"
    add lua_start lua5.4 -e ''
fi

# The general-code suite: kelv, lua5.4 and luajit -joff on each program at its size,
# and kelv's verified and profiled runs of the call-heavy ones.
CALL_HEAVY=()
# A copy of a twin for luajit, which reads `a // b` as a syntax error.
luajit_twin() {
    local source=$1 target=$2
    sed -E 's#([A-Za-z_][A-Za-z0-9_]*|[0-9]+) // ([A-Za-z_][A-Za-z0-9_]*|[0-9]+)#math.floor(\1 / \2)#g' "$source" >"$target"
    if grep -nv '^[[:space:]]*--' "$target" | grep '//' >&2; then
        echo "$source: a // the luajit copy cannot rewrite (use it between plain names and numbers)" >&2
        exit 1
    fi
}
if [[ $GENERAL != off ]]; then
    read -r -a selected <<<"$ONLY"
    read_suite "${selected[@]}"
    if ((${#SUITE_NAMES[@]} == 0)); then
        echo "no program of the suite selected (ONLY=$ONLY)" >&2
        exit 1
    fi
    mkdir -p "$WORK/jit"
    for name in "${SUITE_NAMES[@]}"; do
        size=${SUITE_SIZE[$name]}
        read -r -a options <<<"${SUITE_OPTIONS[$name]}"
        kelv "gen_$name" "${options[@]}" "--output=${SUITE_OUTPUTS[$name]}" "$SUITE/$name.kelv" -- "n=$size"
        luajit_twin "$SUITE/$name.lua" "$WORK/jit/$name.lua"
        add "gen_$name.lua" lua5.4 "$SUITE/$name.lua" "$size"
        add "gen_$name.lua.jit" luajit -joff "$WORK/jit/$name.lua" "$size"
    done
    for name in tak ackermann; do
        [[ -n ${SUITE_SIZE[$name]:-} ]] || continue
        CALL_HEAVY+=("$name")
        size=${SUITE_SIZE[$name]}
        read -r -a options <<<"${SUITE_OPTIONS[$name]}"
        for mode in verify profile; do
            extra=(--verify)
            [[ $mode == profile ]] && extra=(--profile --verbose)
            kelv "gen_${name}_$mode" "${extra[@]}" "${options[@]}" "--output=${SUITE_OUTPUTS[$name]}" \
                "$SUITE/$name.kelv" -- "n=$size"
        done
    done
fi

# ---- Interleaved timing ------------------------------------------------------------

# Microseconds of one run of the command of `key`: wall time, or with MEASURE=cpu the
# user and system time of the process. A failing command stops the script.
failed() {
    echo "!!!!!!!! FAILED: $1: ${COMMAND[$1]}" >&2
    exit 1
}
time_once() {
    local key=$1 start end
    if [[ $MEASURE == cpu ]]; then
        local TIMEFORMAT='%3U %3S' times
        times=$({ time eval "${COMMAND[$key]}" >"$WORK/$key.out"; } 2>&1) || failed "$key"
        awk -v t="$times" 'BEGIN { split(t, p, " "); printf "%d\n", (p[1] + p[2]) * 1e6 }'
        return
    fi
    start=$EPOCHREALTIME
    eval "${COMMAND[$key]}" >"$WORK/$key.out" || failed "$key"
    end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}

echo "timing ${#KEYS[@]} commands, $RUNS interleaved rounds ..." >&2
for ((round = 0; round < RUNS; ++round)); do
    for key in "${KEYS[@]}"; do
        elapsed=$(time_once "$key") || exit 1
        if [[ -z ${BEST[$key]:-} ]] || ((elapsed < BEST[$key])); then
            BEST[$key]=$elapsed
        fi
    done
done

# ---- Results must agree ------------------------------------------------------------

# The last line of a kelv output (the value) against a Lua output; floats within a
# relative 1e-4 (kelv computes in single precision, Lua in double).
same_value() {
    awk -v a="$(tail -n 1 "$1")" -v b="$(tail -n 1 "$2")" 'BEGIN {
        if (a == b) exit 0
        d = a - b; if (d < 0) d = -d
        m = (a < 0 ? -a : a); if (m < 1e-30) m = 1e-30
        exit (d / m < 1e-4) ? 0 : 1
    }'
}
check() {
    local kelv_key=$1 lua_key=$2
    for other in "$lua_key" "$lua_key.jit"; do
        if ! same_value "$WORK/$kelv_key.out" "$WORK/$other.out"; then
            echo "$kelv_key: results differ: kelv $(tail -n 1 "$WORK/$kelv_key.out"), $other $(cat "$WORK/$other.out")" >&2
            exit 1
        fi
    done
}
if [[ $GENERAL != only ]]; then
    check kasm_sum lua_sum
    check kasm_stack lua_while
    check kelv_while lua_while
    check kelv_for lua_for
    check kelv_nested lua_nested
    check kelv_fib30 lua_fib30
    check kelv_fib32 lua_fib32
    check kasm_fib30 lua_fib30
    check kelv_vec3 lua_vec3_tables
    check kelv_vec3 lua_vec3_locals
fi

# A general program's whole output against its twin's on each Lua engine, line by line.
declare -A GENERAL_MISMATCH
general_mismatches=0
if [[ $GENERAL != off ]]; then
    for name in "${SUITE_NAMES[@]}"; do
        for other in "gen_$name.lua" "gen_$name.lua.jit"; do
            if ! cmp -s "$WORK/gen_$name.out" "$WORK/$other.out"; then
                GENERAL_MISMATCH[$name]=1
                general_mismatches=$((general_mismatches + 1))
                {
                    echo "!!!!!!!! MISMATCH: $name: kelv and ${COMMAND[$other]%% *} print different results"
                    diff "$WORK/gen_$name.out" "$WORK/$other.out" | sed 's/^/!!   /' || true
                } >&2
            fi
        done
    done
fi

# ---- The table -----------------------------------------------------------------------

seconds() { awk -v t="$1" 'BEGIN { printf "%8.3f s", t / 1e6 }'; }
milliseconds() { awk -v t="$1" 'BEGIN { printf "%7.2f ms", t / 1e3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%6.2fx", (b > 0 ? a / b : 0) }'; }

echo "$MEASURE time, best of $RUNS interleaved runs"
row() {
    local label=$1 kelv_key=$2 lua_key=$3
    local k=${BEST[$kelv_key]} l=${BEST[$lua_key]} j=${BEST[$lua_key.jit]}
    printf '%-40s %s %s %s   %s    %s%s\n' "$label" "$(seconds "$k")" "$(seconds "$l")" "$(seconds "$j")" \
        "$(ratio "$l" "$k")" "$(ratio "$j" "$k")" "$(before_columns "$kelv_key")"
}
# With BEFORE: the earlier kelv's time and the speed-up since.
before_columns() {
    [[ -n $BEFORE ]] || return 0
    local b=${BEST[before.$1]} k=${BEST[$1]}
    printf '   %s   %s' "$(seconds "$b")" "$(ratio "$b" "$k")"
}
header() {
    printf '%-40s %10s %10s %12s %9s %12s' "$1" kelv lua5.4 "luajit -joff" lua/kelv luajit/kelv
    [[ -n $BEFORE ]] && printf ' %12s %9s' "kelv before" speed-up
    echo
}
if [[ $GENERAL != only ]]; then
    header "program"
    row "KASM sum loop, registers (n=$SUM_N)" kasm_sum lua_sum
    row "KASM while loop, stack slots" kasm_stack lua_while
    row "KELV while loop, locals (n=$SUM_N)" kelv_while lua_while
    row "KELV for loop, register variable" kelv_for lua_for
    row "KELV nested loops (n=$NESTED_N)" kelv_nested lua_nested
    row "KELV fib(30)" kelv_fib30 lua_fib30
    row "KELV fib(32)" kelv_fib32 lua_fib32
    row "KASM fib(30)" kasm_fib30 lua_fib30
    row "KELV vec3 loop vs tables (n=$VEC_N)" kelv_vec3 lua_vec3_tables
    row "KELV vec3 loop vs three locals" kelv_vec3 lua_vec3_locals
fi
if [[ $GENERAL != off ]]; then
    echo
    echo "general-code suite (bench/programs/general)"
    header "program (size)"
    lua_ratios=()
    jit_ratios=()
    before_lua_ratios=()
    before_jit_ratios=()
    for name in "${SUITE_NAMES[@]}"; do
        flag=
        [[ -n ${GENERAL_MISMATCH[$name]:-} ]] && flag="   !! MISMATCH"
        printf '%s%s\n' "$(row "$name (n=${SUITE_SIZE[$name]})" "gen_$name" "gen_$name.lua")" "$flag"
        lua_ratios+=("$(awk -v a="${BEST[gen_$name.lua]}" -v b="${BEST[gen_$name]}" 'BEGIN { printf "%.4f", a / b }')")
        jit_ratios+=("$(awk -v a="${BEST[gen_$name.lua.jit]}" -v b="${BEST[gen_$name]}" 'BEGIN { printf "%.4f", a / b }')")
        if [[ -n $BEFORE ]]; then
            before_lua_ratios+=("$(awk -v a="${BEST[gen_$name.lua]}" -v b="${BEST[before.gen_$name]}" 'BEGIN { printf "%.4f", a / b }')")
            before_jit_ratios+=("$(awk -v a="${BEST[gen_$name.lua.jit]}" -v b="${BEST[before.gen_$name]}" 'BEGIN { printf "%.4f", a / b }')")
        fi
    done
    minimum() { printf '%s\n' "$@" | sort -g | head -n 1 | awk '{ printf "%.2f", $1 }'; }
    printf '%-40s lua5.4: median %sx, lowest %sx; luajit -joff: median %sx, lowest %sx\n' \
        "suite of ${#SUITE_NAMES[@]} (speed of kelv)" "$(median 2 "${lua_ratios[@]}")" "$(minimum "${lua_ratios[@]}")" \
        "$(median 2 "${jit_ratios[@]}")" "$(minimum "${jit_ratios[@]}")"
    if [[ -n $BEFORE ]]; then
        printf '%-40s lua5.4: median %sx, lowest %sx; luajit -joff: median %sx, lowest %sx\n' \
            "the same, kelv before" "$(median 2 "${before_lua_ratios[@]}")" "$(minimum "${before_lua_ratios[@]}")" \
            "$(median 2 "${before_jit_ratios[@]}")" "$(minimum "${before_jit_ratios[@]}")"
    fi
fi

if [[ $GENERAL != only ]] || ((${#CALL_HEAVY[@]})); then
    echo
    printf '%-40s %10s %10s %10s %9s %9s\n' "kelv run modes" plain --verify --profile verify/pl profile/pl
fi
mode_row() {
    local label=$1 key=$2
    local p=${BEST[$key]} v=${BEST[${key}_verify]} f=${BEST[${key}_profile]}
    printf '%-40s %s %s %s   %s   %s\n' "$label" "$(seconds "$p")" "$(seconds "$v")" "$(seconds "$f")" \
        "$(ratio "$v" "$p")" "$(ratio "$f" "$p")"
    if [[ -n $BEFORE ]]; then
        p=${BEST[before.$key]} v=${BEST[before.${key}_verify]} f=${BEST[before.${key}_profile]}
        printf '%-40s %s %s %s   %s   %s\n' "  kelv before" "$(seconds "$p")" "$(seconds "$v")" "$(seconds "$f")" \
            "$(ratio "$v" "$p")" "$(ratio "$f" "$p")"
    fi
}
if [[ $GENERAL != only ]]; then
    mode_row "KELV while loop, locals" kelv_while
    mode_row "KELV fib(30)" kelv_fib30
    mode_row "KELV vec3 loop" kelv_vec3
fi
for name in "${CALL_HEAVY[@]}"; do
    mode_row "$name (n=${SUITE_SIZE[$name]})" "gen_$name"
done

if [[ $GENERAL != only ]]; then
    echo
    printf '%-40s %10s %14s %12s\n' "start-up" kelv "lua5.4 -e ''" kelv/lua
    printf '%-40s %s %s       %s\n' "tiny KELV program" "$(milliseconds "${BEST[kelv_start]}")" \
        "$(milliseconds "${BEST[lua_start]}")" "$(ratio "${BEST[kelv_start]}" "${BEST[lua_start]}")"
fi

if ((general_mismatches)); then
    echo "!!!!!!!! $general_mismatches MISMATCHING RESULTS in the general-code suite: see above" >&2
    exit 1
fi
