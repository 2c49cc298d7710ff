#!/usr/bin/env bash
# End-to-end tests of the built kelv: runs every case of cases.txt and compares the
# standard output, the standard error and the exit status with the expected ones.
#
#   bash run_e2e.sh <path-to-kelv> [case-name-pattern]
#
# Run from this folder (CTest does): fixture paths in cases.txt are relative to it.
#
# cases.txt holds one case per line, six fields separated by " | ":
#   name | exit status | arguments | stdin | expected stdout | expected stderr
# - arguments are read as a bash word list, so quotes work ('a, b' is one word);
# - stdin, stdout and stderr are each made of one or more parts joined by " + ";
#   a part is "-" (nothing), "@path" (the contents of a fixture file) or inline text
#   in which "\n" stands for a line end (a line end is added after inline text);
# - lines that are empty or start with "#" are skipped.
# The arguments may begin with directives for the runner, which kelv does not see:
#   %stdout=full         standard output is /dev/full (every write fails);
#   %stdout=closed       standard output is closed;
#   %memory-limit=MiB    kelv runs with its virtual memory limited (ulimit -v). Such a
#                        case is skipped for a kelv built with AddressSanitizer, which
#                        reserves far more address space and reports running out of
#                        memory itself.
# With either %stdout directive nothing can be captured: the expected stdout is "-".
# Before the comparison, the variable parts of the output are replaced by fixed texts,
# so the expected texts use these placeholders:
#   [TTT.ttt]            a time stamp at the start of a line ([000.012], [1234.500])
#   revision XXXXXXXX    the source revision of the build
#   Built on DATE at TIME
#   Copyright (c) NOTICE the rest of the rights-notice line (year, holder, address)

set -u

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <path-to-kelv> [case-name-pattern]" >&2
    exit 2
fi
KELV=$1
FILTER=${2:-}
if [[ ! -x $KELV ]]; then
    echo "kelv executable not found: $KELV" >&2
    exit 2
fi

cd "$(dirname "${BASH_SOURCE[0]}")" || exit 2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# AddressSanitizer lists its flags at start-up when asked to.
SANITIZED=0
if ASAN_OPTIONS=help=1 "$KELV" --help 2>&1 >/dev/null | grep -q AddressSanitizer; then
    SANITIZED=1
fi

# Runs kelv with the case's arguments and directives; the exit status is kelv's.
run_kelv() {
    if [[ -n $memory_limit ]]; then
        ulimit -v $((memory_limit * 1024)) || return 125
    fi
    case $stdout_target in
        full) exec "$KELV" "${args[@]}" <"$WORK/stdin" >/dev/full 2>"$WORK/raw.err" ;;
        closed) exec "$KELV" "${args[@]}" <"$WORK/stdin" >&- 2>"$WORK/raw.err" ;;
        *) exec "$KELV" "${args[@]}" <"$WORK/stdin" >"$WORK/raw.out" 2>"$WORK/raw.err" ;;
    esac
}

normalize() {
    sed -E \
        -e 's/^\[[0-9]{3,}\.[0-9]{3}\]/[TTT.ttt]/' \
        -e 's/revision [0-9a-f]{8}/revision XXXXXXXX/' \
        -e 's/^Built on .* at [0-9]{2}:[0-9]{2}:[0-9]{2}$/Built on DATE at TIME/' \
        -e 's/^Copyright \(c\) .*$/Copyright (c) NOTICE/'
}

# Writes the text one part of a stdin/stdout/stderr field stands for.
expand_part() {
    local part=$1
    if [[ $part == "-" ]]; then
        :
    elif [[ $part == @* ]]; then
        cat -- "${part#@}"
    else
        printf '%b\n' "$part"
    fi
}

# Writes the text of a whole field: its parts, in order.
expand_field() {
    local rest=$1
    while [[ $rest == *" + "* ]]; do
        expand_part "${rest%%" + "*}"
        rest=${rest#*" + "}
    done
    expand_part "$rest"
}

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    text=${text%"${text##*[![:space:]]}"}
    printf '%s' "$text"
}

passed=0
failed=0
skipped=0
line_number=0
while IFS= read -r line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue

    fields=()
    rest=$line
    for _ in 1 2 3 4 5; do
        if [[ $rest != *" | "* ]]; then
            break
        fi
        fields+=("$(trim "${rest%%" | "*}")")
        rest=${rest#*" | "}
    done
    fields+=("$(trim "$rest")")
    if [[ ${#fields[@]} -ne 6 ]]; then
        echo "cases.txt:$line_number: expected 6 fields, found ${#fields[@]}" >&2
        failed=$((failed + 1))
        continue
    fi
    name=${fields[0]} status=${fields[1]} arguments=${fields[2]}
    stdin_field=${fields[3]} stdout_field=${fields[4]} stderr_field=${fields[5]}
    if [[ -n $FILTER && $name != *$FILTER* ]]; then
        continue
    fi

    if ! eval "args=($arguments)"; then
        echo "cases.txt:$line_number: cannot read the arguments of $name" >&2
        failed=$((failed + 1))
        continue
    fi
    stdout_target="" memory_limit="" directive_error=""
    while [[ ${#args[@]} -gt 0 && ${args[0]} == %* ]]; do
        case ${args[0]} in
            %stdout=full | %stdout=closed) stdout_target=${args[0]#%stdout=} ;;
            %memory-limit=*) memory_limit=${args[0]#%memory-limit=} ;;
            *) directive_error=${args[0]} ;;
        esac
        args=("${args[@]:1}")
    done
    if [[ -n $directive_error ]]; then
        echo "cases.txt:$line_number: unknown directive $directive_error in $name" >&2
        failed=$((failed + 1))
        continue
    fi
    if [[ -n $memory_limit && $SANITIZED -eq 1 ]]; then
        echo "SKIP $name: a memory limit does not suit an AddressSanitizer build"
        skipped=$((skipped + 1))
        continue
    fi

    expand_field "$stdin_field" >"$WORK/stdin"
    expand_field "$stdout_field" >"$WORK/expected.out"
    expand_field "$stderr_field" >"$WORK/expected.err"

    : >"$WORK/raw.out"
    (run_kelv)
    actual_status=$?
    normalize <"$WORK/raw.out" >"$WORK/actual.out"
    normalize <"$WORK/raw.err" >"$WORK/actual.err"

    problems=()
    [[ $actual_status == "$status" ]] || problems+=("exit status $actual_status, expected $status")
    cmp -s "$WORK/expected.out" "$WORK/actual.out" || problems+=("standard output differs")
    cmp -s "$WORK/expected.err" "$WORK/actual.err" || problems+=("standard error differs")

    if [[ ${#problems[@]} -eq 0 ]]; then
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    echo "FAIL $name (cases.txt:$line_number): $(IFS=';'; echo "${problems[*]}")"
    echo "  command: kelv $arguments"
    if ! cmp -s "$WORK/expected.out" "$WORK/actual.out"; then
        diff -u --label expected.stdout --label actual.stdout "$WORK/expected.out" "$WORK/actual.out" | sed 's/^/  /'
    fi
    if ! cmp -s "$WORK/expected.err" "$WORK/actual.err"; then
        diff -u --label expected.stderr --label actual.stderr "$WORK/expected.err" "$WORK/actual.err" | sed 's/^/  /'
    fi
done <cases.txt

echo "e2e: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 && $passed -gt 0 ]]
