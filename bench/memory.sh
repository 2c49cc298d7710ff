#!/usr/bin/env bash
# Peak memory and wall time of kelv on large generated inputs: KASM files of blank
# lines, of "add x 1" lines and of "nop" lines, and a KELV function of many short
# statements, of 1, 10 and 100 MB, each read in the modes execute, compile-info and
# disassemble. Given a second kelv, both are run side by side on the
# same files, so that their figures compare directly. A benchmark, not a test:
# nothing here is run by CI.
#
#   bash bench/memory.sh [path-to-kelv [path-to-other-kelv]]
#
# Without a path the script uses build/kelv and builds it (Release) when it is missing.
# Needs GNU time (/usr/bin/time, Debian package "time").
# Environment:
#   SIZES_MB  input sizes in MiB (default "1 10 100")
#   KINDS     inputs: blank ("\n" lines), add ("add x 1" lines), nop ("nop" lines),
#             label (lines of distinct labels, then one nop), kelv (a KELV function
#             of "x = x + 1;" lines, called once), funcs (a KELV program of many small
#             functions with locals, arithmetic, if/else, while and calls; see
#             bench/small-functions.sh) (default "blank add nop kelv funcs")
#   MODES     kelv modes (default "execute compile-info disassemble")
#   LIMIT_MB  virtual-memory cap of each run in MiB (default 16384), so that a kelv
#             that needs too much fails instead of exhausting the machine
#
# Columns: peak is the peak resident set; "x input" is peak / input size; "x net" is
# (peak - base) / input size, where base is the peak of the same kelv and mode on a
# one-line input of the same language (the constant cost of the process); "bound" says
# whether x net stays within the bound peak memory should keep to: 16 for KASM, 40 for
# KELV (whose compiler holds a syntax tree and the code made from it at once).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SIZES_MB=${SIZES_MB:-1 10 100}
KINDS=${KINDS:-blank add nop kelv funcs}
MODES=${MODES:-execute compile-info disassemble}
LIMIT_MB=${LIMIT_MB:-16384}
TIME=/usr/bin/time

source "$ROOT/bench/kelv-paths.sh"
if [[ ! -x $TIME ]]; then
    echo "GNU time not found at $TIME (Debian package \"time\")" >&2
    exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source "$ROOT/bench/small-functions.sh"

# Writes an input of the kind of about the given number of bytes (whole lines).
generate() {
    local kind=$1 bytes=$2 file=$3
    case $kind in
        blank) head -c "$bytes" /dev/zero | tr '\0' '\n' >"$file" ;;
        add) { yes 'add x 1' || true; } | head -n $((bytes / 8)) >"$file" ;;
        nop) { yes 'nop' || true; } | head -n $((bytes / 4)) >"$file" ;;
        label) awk -v n=$((bytes / 10)) 'BEGIN { for (i = 0; i < n; ++i) printf "l%07x:\n", i; print "nop" }' >"$file" ;;
        kelv)
            {
                printf 'int x = 0;\nint f(int a) {\n'
                { yes 'x = x + 1;' || true; } | head -n $((bytes / 11))
                printf 'return a;\n}\nint r = f(0);\n'
            } >"$file"
            ;;
        funcs) small_functions $((bytes / 19)) "$file" "$WORK/unused.lua" ;;  # about 19 bytes a line
        *)
            echo "unknown input kind: $kind" >&2
            exit 1
            ;;
    esac
}

# The language of an input kind.
language() {
    if [[ $1 == kelv || $1 == funcs ]]; then echo KELV; else echo KASM; fi
}

# Runs kelv on the file in the mode and language; prints "status peak-KiB seconds".
measure() {
    local kelv=$1 mode=$2 file=$3 lang=$4 status=0
    (
        ulimit -v $((LIMIT_MB * 1024))
        exec "$TIME" -f '%M %e' -o "$WORK/time" "$kelv" -g "$lang" -m "$mode" "$file"
    ) >/dev/null 2>"$WORK/err" || status=$?
    # GNU time puts a line of its own before the figures when the status is not 0.
    local peak seconds
    read -r peak seconds < <(tail -n 1 "$WORK/time")
    echo "$status $peak $seconds"
}

printf 'add x 1\n' >"$WORK/one.KASM"
printf 'int x = 0;\nint f(int a) {\nx = x + 1;\nreturn a;\n}\nint r = f(0);\n' >"$WORK/one.KELV"
declare -A base
for kelv in "${KELVS[@]}"; do
    for mode in $MODES; do
        for lang in KASM KELV; do
            read -r _ peak _ < <(measure "$kelv" "$mode" "$WORK/one.$lang" "$lang")
            base["$kelv|$mode|$lang"]=$peak
        done
    done
done

printf '%-6s %8s  %-12s %-6s %7s %10s %9s %7s %9s %6s\n' input MiB mode kelv status "peak MiB" "x input" "x net" seconds bound
for kind in $KINDS; do
    for size in $SIZES_MB; do
        lang=$(language "$kind")
        file=$WORK/$kind-$size.input
        generate "$kind" $((size * 1048576)) "$file"
        bytes=$(stat -c %s "$file")
        for mode in $MODES; do
            number=0
            for kelv in "${KELVS[@]}"; do
                number=$((number + 1))
                read -r status peak seconds < <(measure "$kelv" "$mode" "$file" "$lang")
                awk -v kind="$kind" -v size="$size" -v mode="$mode" -v number="$number" -v status="$status" \
                    -v peak="$peak" -v base="${base["$kelv|$mode|$lang"]}" -v bytes="$bytes" -v seconds="$seconds" \
                    -v limit="$([[ $lang == KELV ]] && echo 40 || echo 16)" \
                    'BEGIN { net = (peak - base) * 1024 / bytes
                             printf "%-6s %8s  %-12s %-6s %7s %10.1f %9.2f %7.2f %9s %6s\n", kind, size, mode, \
                             "#" number, status, peak / 1024, peak * 1024 / bytes, net, seconds, \
                             net <= limit ? "ok" : "over" }'
            done
        done
        rm -f "$file"
    done
done
if [[ ${#KELVS[@]} -gt 1 ]]; then
    echo "#1 = ${KELVS[0]}"
    echo "#2 = ${KELVS[1]}"
fi
