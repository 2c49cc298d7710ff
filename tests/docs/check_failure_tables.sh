#!/usr/bin/env bash
# The check of failure tables finds wrong rows: check_docs.sh run on
# fixtures/wrong_rows.md must pass its right rows and report exactly its wrong ones,
# and the statuses that its summary table and its example rows do not share.
#
#   bash check_failure_tables.sh <path-to-kelv>
set -u

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <path-to-kelv>" >&2
    exit 2
fi
HERE=$(dirname -- "$(realpath -- "$0")")
SOURCE=$(realpath -- "$HERE/../..")

output=$(bash "$HERE/check_docs.sh" "$1" "$SOURCE" "$HERE/fixtures/wrong_rows.md")
status=$?
reported=$(grep '^FAIL' <<<"$output" | sed -E 's/^FAIL wrong_rows\.md(:([0-9]+))?: (.*)$/\2 \3/' | sort -n)
expected=" the summary table lacks the status 14
9 no example row has the status 99
16 the example gives another failure than the row
17 the example gives another failure than the row
18 the example gives another failure than the row
19 the row has no example"
if [[ $status -eq 0 || $reported != "$expected" ]]; then
    echo "FAIL the check of failure tables reports other rows than the wrong ones"
    echo "expected:"
    sed 's/^/  /' <<<"$expected"
    echo "reported (exit status $status):"
    sed 's/^/  /' <<<"$output"
    exit 1
fi
echo "failure tables: the wrong rows, the row without example and the summary's differences are reported, the right rows pass"
