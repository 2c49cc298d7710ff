#!/usr/bin/env bash
# Host instructions per VM instruction on the general-code suite
# (bench/programs/general/suite.list): callgrind's count of the host instructions of a
# plain kelv run, divided by the number of VM instructions the run executes (from
# `--profile --verbose`). Each program runs at its callgrind size and at its tiny size,
# and the script divides the differences, so that start-up (the grammar's tables, the
# compilation, the load) drops out. Counts are repeatable, unlike times on a shared
# machine. A benchmark, not a test: nothing here is run by CI.
#
#   bash bench/callgrind.sh [path-to-kelv]
#
# Without a path the script uses build/kelv and builds it (Release) when it is missing.
# Environment: JOBS (default 4) programs under callgrind at once; ONLY (a blank-separated
# list of names) runs those programs alone.
#
# Loop kernels: a program counts as kernel-run when more than 1% of the host
# instructions of the difference lie in functions whose name holds "kernel" (any case),
# which is how the machine's loop kernels are named. The median leaves those programs
# out.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-4}
ONLY=${ONLY:-}

# shellcheck source=suite.sh
source "$ROOT/bench/suite.sh"
find_kelv "$@"
for tool in valgrind callgrind_annotate; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (apt-get install valgrind)" >&2
        exit 1
    fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# ---- One program at one size -----------------------------------------------------
# Writes <name>.<size>.vm (VM instructions), .ir (host instructions) and .kernel (host
# instructions in kernel functions) into $WORK.

measure() {
    local name=$1 outputs=$2 size=$3 options=$4 base
    base=$WORK/$name.$size
    local -a extra
    read -r -a extra <<<"$options"
    if ! "$KELV" --profile --verbose "${extra[@]}" "--output=$outputs" "$SUITE/$name.kelv" -- "n=$size" \
        >"$base.profile" 2>&1; then
        echo "$name n=$size: the profiled run failed:" >&2
        tail -n 5 "$base.profile" >&2
        return 1
    fi
    sed -n 's/^ *> Executed instructions: *\([0-9]*\).*/\1/p' "$base.profile" >"$base.vm"
    if [[ ! -s $base.vm ]]; then
        echo "$name n=$size: no \"Executed instructions\" line in the profiled run's output" >&2
        return 1
    fi
    if ! valgrind --tool=callgrind --callgrind-out-file="$base.callgrind" \
        "$KELV" "${extra[@]}" "--output=$outputs" "$SUITE/$name.kelv" -- "n=$size" \
        >"$base.out" 2>"$base.valgrind"; then
        echo "$name n=$size: the run under callgrind failed:" >&2
        tail -n 5 "$base.valgrind" >&2
        return 1
    fi
    callgrind_annotate --threshold=100 "$base.callgrind" 2>/dev/null >"$base.annotate"
    awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }' "$base.annotate" >"$base.ir"
    awk 'BEGIN { total = 0 }
        /^ *[0-9,]+ +\(/ && tolower($0) ~ /kernel/ && !/PROGRAM TOTALS/ { gsub(",", "", $1); total += $1 }
        END { print total }' "$base.annotate" >"$base.kernel"
}

read -r -a selected <<<"$ONLY"
read_suite "${selected[@]}"
if ((${#SUITE_NAMES[@]} == 0)); then
    echo "no program of the suite selected (ONLY=$ONLY)" >&2
    exit 1
fi

echo "running ${#SUITE_NAMES[@]} programs under callgrind, $JOBS at a time ..." >&2
failed=0
running=0
for name in "${SUITE_NAMES[@]}"; do
    for size in "${SUITE_CALLGRIND_SIZE[$name]}" "${SUITE_TINY_SIZE[$name]}"; do
        measure "$name" "${SUITE_OUTPUTS[$name]}" "$size" "${SUITE_OPTIONS[$name]}" &
        running=$((running + 1))
        if ((running >= JOBS)); then
            wait -n || failed=1
            running=$((running - 1))
        fi
    done
done
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done
if ((failed)); then
    echo "a run failed: no table" >&2
    exit 1
fi

# ---- The table -----------------------------------------------------------------------

printf '%-12s %9s %14s %16s %10s %8s\n' program "n" "VM instr" "host instr" host/VM kernel
ratios=()
kernel_free=()
kernel_names=()
for name in "${SUITE_NAMES[@]}"; do
    big=$WORK/$name.${SUITE_CALLGRIND_SIZE[$name]}
    tiny=$WORK/$name.${SUITE_TINY_SIZE[$name]}
    line=$(awk -v vb="$(cat "$big.vm")" -v vt="$(cat "$tiny.vm")" \
        -v hb="$(cat "$big.ir")" -v ht="$(cat "$tiny.ir")" \
        -v kb="$(cat "$big.kernel")" -v kt="$(cat "$tiny.kernel")" 'BEGIN {
            vm = vb - vt; host = hb - ht; kernel = kb - kt
            share = (host > 0) ? kernel / host : 0
            printf "%d %d %.3f %.1f", vm, host, (vm > 0 ? host / vm : 0), share * 100
        }')
    read -r vm host ratio share <<<"$line"
    kernel_mark="-"
    if awk -v s="$share" 'BEGIN { exit !(s > 1) }'; then
        kernel_mark="$share%"
        kernel_names+=("$name")
    else
        kernel_free+=("$ratio")
    fi
    ratios+=("$ratio")
    printf '%-12s %9s %14s %16s %10s %8s\n' "$name" "${SUITE_CALLGRIND_SIZE[$name]}" "$vm" "$host" "$ratio" "$kernel_mark"
done

echo
echo "host instructions per VM instruction (differences of the two sizes), median:"
printf '  %-44s %s\n' "over the ${#kernel_free[@]} programs no loop kernel runs:" "$(median 2 "${kernel_free[@]}")"
printf '  %-44s %s\n' "over all ${#ratios[@]} programs:" "$(median 2 "${ratios[@]}")"
printf '  %-44s %s\n' "programs a loop kernel runs:" "${kernel_names[*]:-none}"
