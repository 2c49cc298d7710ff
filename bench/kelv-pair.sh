# Sourced by the benchmark scripts that compare one kelv with another: sets KELVS
# from the script's arguments (build/kelv, built when missing and no path is given,
# and an optional second kelv).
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
