# Shared by bench/compare-lua.sh and bench/callgrind.sh (sourced, not run): the kelv
# executable, the list of the general-code suite and a median.

# Sets KELV to the executable named by the first argument, or to build/kelv under ROOT,
# which is built (Release) when it is missing.
find_kelv() {
    # shellcheck source=kelv-paths.sh
    source "$ROOT/bench/kelv-paths.sh" "${@:1:1}"
    KELV=${KELVS[0]}
}

# The programs of bench/programs/general/suite.list into SUITE_NAMES, in its order,
# with their columns in the maps SUITE_OUTPUTS, SUITE_SIZE, SUITE_CALLGRIND_SIZE,
# SUITE_TINY_SIZE and SUITE_OPTIONS. With arguments, only the programs they name.
SUITE=$ROOT/bench/programs/general
SUITE_NAMES=()
declare -A SUITE_OUTPUTS SUITE_SIZE SUITE_CALLGRIND_SIZE SUITE_TINY_SIZE SUITE_OPTIONS
read_suite() {
    local name outputs size callgrind_size tiny_size options
    while read -r name outputs size callgrind_size tiny_size options; do
        [[ -z $name || $name == \#* ]] && continue
        if (($#)) && [[ " $* " != *" $name "* ]]; then
            continue
        fi
        SUITE_NAMES+=("$name")
        SUITE_OUTPUTS[$name]=$outputs
        SUITE_SIZE[$name]=$size
        SUITE_CALLGRIND_SIZE[$name]=$callgrind_size
        SUITE_TINY_SIZE[$name]=$tiny_size
        SUITE_OPTIONS[$name]=$options
    done <"$SUITE/suite.list"
}

# The median of numbers (the mean of the middle two for an even count) with `digits`
# decimals, "-" for none: median digits number ...
median() {
    local digits=$1
    shift
    if (($# == 0)); then
        echo "-"
        return
    fi
    printf '%s\n' "$@" | sort -g | awk -v d="$digits" '{ v[NR] = $1 }
        END { printf "%.*f", d, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
