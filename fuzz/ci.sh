#!/usr/bin/env bash
# CI piece: builds the fuzz targets with clang and runs each one for a short,
# bounded time on a scratch copy of its checked-in corpus (every known input runs
# first). A finding fails the script with the reproducer printed.
#   fuzz/ci.sh [SECONDS per target, default 20]
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-20}
fuzz_build

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for target in $(fuzz_targets); do
  corpus=$scratch/$target
  mkdir -p "$corpus" "$scratch/findings-$target"
  cp -r "$FUZZ_ROOT/fuzz/corpus/$target/." "$corpus/" 2>/dev/null || true
  mapfile -t options < <(fuzz_options "$target")
  log=$scratch/$target.log
  if "$(fuzz_binary "$target")" "${options[@]}" -max_total_time="$seconds" \
      -artifact_prefix="$scratch/findings-$target/" "$corpus" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -E '^#[0-9]+' "$log" | tail -1 | awk '{print $1, $3, $4, $5, $6}') in ${seconds}s"
  else
    failed=1
    shopt -s nullglob
    inputs=("$scratch/findings-$target"/*)
    if ((${#inputs[@]})); then
      for input in "${inputs[@]}"; do
        # Kept beside the build, so that the reproducer outlives the scratch space.
        mkdir -p "$FUZZ_BUILD_DIR/findings/$target"
        cp "$input" "$FUZZ_BUILD_DIR/findings/$target/"
        fuzz_report_finding "$target" "$FUZZ_BUILD_DIR/findings/$target/$(basename "$input")" "$log"
      done
    else
      echo "==== fuzz $target failed without a reproducer:"
      tail -40 "$log"
    fi
  fi
done
exit "$failed"
