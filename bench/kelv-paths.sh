# Sourced by the benchmark scripts that compare kelv executables side by side: sets
# KELVS from the script's arguments (the kelv paths given; without any, build/kelv,
# built when missing).
KELVS=("$@")
if ((${#KELVS[@]} == 0)); then
    KELVS=("$ROOT/build/kelv")
    if [[ ! -x ${KELVS[0]} ]]; then
        echo "building kelv into $ROOT/build ..." >&2
        cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$ROOT/build" --target kelv >/dev/null
    fi
fi
for kelv in "${KELVS[@]}"; do
    if [[ ! -x $kelv ]]; then
        echo "kelv executable not found: $kelv" >&2
        exit 1
    fi
done
