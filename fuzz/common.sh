# Shared by run.sh and ci.sh (sourced, not run): the fuzzing build and the
# libFuzzer options every run uses.

FUZZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The instrumented build; kept apart from the gcc builds.
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-$FUZZ_ROOT/build-fuzz}

# Configures (once) and builds every fuzz target with clang.
fuzz_build() {
  if [[ ! -f $FUZZ_BUILD_DIR/build.ninja ]]; then
    cmake -S "$FUZZ_ROOT" -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_BUILD_FUZZERS=ON -DKELV_BUILD_TESTS=OFF \
      -DKELV_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build "$FUZZ_BUILD_DIR" -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
}

# The names of the targets: fuzz/targets/<name>.cpp.
fuzz_targets() {
  local source
  for source in "$FUZZ_ROOT"/fuzz/targets/*.cpp; do
    basename "$source" .cpp
  done
}

fuzz_binary() { echo "$FUZZ_BUILD_DIR/fuzz/fuzz_$1"; }

# libFuzzer options of every run: the target's dictionary, a per-input time limit
# far above any honest input (a hang is a finding), and a memory limit.
fuzz_options() {
  local target=$1 options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [[ -f $FUZZ_ROOT/fuzz/dict/$target.dict ]] && options+=("-dict=$FUZZ_ROOT/fuzz/dict/$target.dict")
  printf '%s\n' "${options[@]}"
}

# Sanitizer settings: stop at the first report, with a stack trace.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Prints a finding: what the fuzzer said, the input (as text and bytes) and how to
# run it again.
fuzz_report_finding() {
  local target=$1 input=$2 log=$3
  echo "==== fuzz finding in $target: $input"
  [[ -f $log ]] && grep -E -A40 "ERROR: |fuzz property broken|runtime error|==[0-9]+==" "$log" | head -80
  echo "---- input ($(wc -c <"$input") bytes):"
  od -A d -c "$input" | head -40
  echo "---- base64:"
  base64 "$input"
  echo "---- reproduce: $(fuzz_binary "$target") $input"
}
