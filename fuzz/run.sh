#!/usr/bin/env bash
# Runs one fuzz target for as long as asked, on all cores:
#   fuzz/run.sh TARGET SECONDS [JOBS [libFuzzer options...]]
# TARGET is a file name of fuzz/targets/ without .cpp (kasm, command_line, ...);
# JOBS defaults to the number of cores; further options go to libFuzzer as they
# are (for example -use_value_profile=1). The targets are built first (clang, in
# build-fuzz/, or $FUZZ_BUILD_DIR). The run grows a working corpus in
# build-fuzz/corpus/TARGET, seeded from the checked-in fuzz/corpus/TARGET, keeps
# going after a finding and collects every reproducer in build-fuzz/findings/TARGET;
# the exit status is 1 when there is one. At the end it prints the executions and
# the coverage reached (cov: edges, ft: features) of the run and of the corpus.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if (($# < 2)); then
  echo "usage: $0 TARGET SECONDS [JOBS [libFuzzer options...]]   (targets: $(fuzz_targets | tr '\n' ' '))" >&2
  exit 2
fi
target=$1 seconds=$2 jobs=${3:-$(nproc)}
shift $(($# < 3 ? $# : 3))
[[ -f $FUZZ_ROOT/fuzz/targets/$target.cpp ]] || { echo "no such target: $target" >&2; exit 2; }

fuzz_build
work=$FUZZ_BUILD_DIR/corpus/$target
findings=$FUZZ_BUILD_DIR/findings/$target
log=$FUZZ_BUILD_DIR/logs/$target.log
mkdir -p "$work" "$findings" "$(dirname "$log")"
mapfile -t options < <(fuzz_options "$target")
options+=("$@")

echo "fuzzing $target for ${seconds}s on $jobs jobs; log: $log"
status=0
(cd "$findings" && "$(fuzz_binary "$target")" "${options[@]}" -max_total_time="$seconds" \
  -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$findings/" \
  "$work" "$FUZZ_ROOT/fuzz/corpus/$target") >"$log" 2>&1 || status=$?

grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true
# The coverage of the grown corpus as one process sees it (the fork mode's own
# counts above are not comparable with single runs).
"$(fuzz_binary "$target")" -runs=0 "$work" "$FUZZ_ROOT/fuzz/corpus/$target" 2>&1 | grep -E 'INITED' | tail -1 || true
shopt -s nullglob
found=("$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* "$findings"/leak-*)
if ((${#found[@]})); then
  echo "${#found[@]} finding(s) in $findings (the first ones below; the log has every report):"
  for input in "${found[@]:0:3}"; do
    fuzz_report_finding "$target" "$input" /dev/null
  done
  exit 1
fi
if ((status != 0)); then
  tail -30 "$log"
  exit "$status"
fi
