#!/usr/bin/env bash
# The check of failure tables finds wrong rows: check_docs.sh run on a table of
# fixtures/wrong_rows.md must pass its right rows and report exactly its wrong ones.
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
reported=$(grep '^FAIL' <<<"$output" | sed -E 's/^FAIL wrong_rows\.md:([0-9]+): (.*)$/\1 \2/')
expected="8 the example gives another failure than the row
9 the example gives another failure than the row
10 the example gives another failure than the row
11 the row has no example"
if [[ $status -eq 0 || $reported != "$expected" ]]; then
    echo "FAIL the check of failure tables reports other rows than the wrong ones"
    echo "expected:"
    sed 's/^/  /' <<<"$expected"
    echo "reported (exit status $status):"
    sed 's/^/  /' <<<"$output"
    exit 1
fi
echo "failure tables: the three wrong rows and the row without example are reported, the right ones pass"
