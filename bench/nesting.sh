#!/usr/bin/env bash
# Compile time of deeply nested KELV code: `kelv --mode=compile-info` on functions whose
# body nests one of four shapes n levels deep, each level naming variables of the
# function and the program:
#   if      if (a) { ... }                                   nested conditionals
#   elseif  if (a == k) { x = k; } else { ... }              an else-if chain
#   while   while (a) { ... }                                nested loops
#   blocks  { int vk = x + a; ... }                          nested blocks with a local each
# at 1,000 and 10,000 levels (nested if also at 100,000), best of a few runs, and the
# 10k/1k ratio per shape: compile time linear in depth gives about 10x. Given several
# kelv executables, each input is run by all of them in turn, so their figures compare
# directly. A benchmark, not a test: nothing here is run by CI.
#
#   bash bench/nesting.sh [path-to-kelv ...]
#
# Without a path the script uses build/kelv and builds it (Release) when it is missing.
# Environment:
#   SHAPES   shapes to run (default "if elseif while blocks")
#   LEVELS   depths of every shape (default "1000 10000"; the ratio needs both)
#   LARGE    extra depth of the nested if (default 100000; empty: none)
#   RUNS     runs per input and kelv, the best counts (default 3)
#   TIMEOUT  seconds a run may take (default 60); a run that takes longer is reported
#            as ">TIMEOUT" and that kelv is not run on the input again
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SHAPES=${SHAPES:-if elseif while blocks}
LEVELS=${LEVELS:-1000 10000}
LARGE=${LARGE-100000}
RUNS=${RUNS:-3}
TIMEOUT=${TIMEOUT:-60}

# shellcheck source=kelv-paths.sh
source "$ROOT/bench/kelv-paths.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Writes the program of the shape nested n levels deep.
generate() {
    local shape=$1 n=$2 file=$3
    awk -v shape="$shape" -v n="$n" 'BEGIN {
        print "int a = 1;"
        print "int f(int p) {"
        print "    int x = p;"
        for (k = 0; k < n; ++k) {
            if (shape == "if") print "if (a) {"
            else if (shape == "elseif") printf "if (a == %d) { x = %d; } else {\n", k, k
            else if (shape == "while") print "while (a) { a = a - 1;"
            else if (shape == "blocks") printf "{ int v%d = x + a;\n", k
        }
        if (shape == "blocks") printf "x = v%d + p;\n", n - 1
        else print "x = x + p;"
        for (k = 0; k < n; ++k) print "}"
        print "    return x;"
        print "}"
        print "int r = f(2);"
    }' >"$file"
}

# Best wall time in seconds of RUNS compiles, ">TIMEOUT" or "failed".
best() {
    local kelv=$1 file=$2 best="" start end micros status
    for ((run = 0; run < RUNS; ++run)); do
        start=$EPOCHREALTIME
        status=0
        timeout "$TIMEOUT" "$kelv" --mode=compile-info "$file" >/dev/null 2>"$WORK/stderr" || status=$?
        end=$EPOCHREALTIME
        if [[ $status -eq 124 ]]; then
            echo ">$TIMEOUT"
            return
        fi
        if [[ $status -ne 0 ]]; then
            echo "failed"
            return
        fi
        micros=$((${end/./} - ${start/./}))
        if [[ -z $best || $micros -lt $best ]]; then best=$micros; fi
    done
    awk -v m="$best" 'BEGIN { printf "%.3f", m / 1e6 }'
}

printf '%-8s %8s' shape levels
for ((i = 0; i < ${#KELVS[@]}; ++i)); do printf '  %12s' "kelv$((i + 1)) s"; done
printf '\n'
declare -A seconds
for shape in $SHAPES; do
    depths=$LEVELS
    [[ $shape == if && -n $LARGE ]] && depths="$depths $LARGE"
    for n in $depths; do
        file="$WORK/$shape.$n.kelv"
        generate "$shape" "$n" "$file"
        printf '%-8s %8s' "$shape" "$n"
        for ((i = 0; i < ${#KELVS[@]}; ++i)); do
            seconds[$shape,$n,$i]=$(best "${KELVS[$i]}" "$file")
            printf '  %12s' "${seconds[$shape,$n,$i]}"
        done
        printf '\n'
        rm -f "$file"
    done
done

read -r low high _ <<<"$LEVELS"
if [[ -n ${high:-} ]]; then
    printf '\n%-8s %8s' shape "${high}/${low}"
    for ((i = 0; i < ${#KELVS[@]}; ++i)); do printf '  %12s' "kelv$((i + 1))"; done
    printf '\n'
    for shape in $SHAPES; do
        printf '%-8s %8s' "$shape" ""
        for ((i = 0; i < ${#KELVS[@]}; ++i)); do
            ratio=$(awk -v a="${seconds[$shape,$high,$i]}" -v b="${seconds[$shape,$low,$i]}" 'BEGIN {
                if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/) print "-"
                else if (b == 0) print "inf"
                else printf "%.1fx", a / b }')
            printf '  %12s' "$ratio"
        done
        printf '\n'
    done
fi
for ((i = 0; i < ${#KELVS[@]}; ++i)); do echo "kelv$((i + 1)): ${KELVS[$i]}"; done
