#!/usr/bin/env bash
# The man page: groff formats it without a warning, man shows it, its header names the
# version that `kelv --about` gives, and it describes every option that `kelv --help`
# lists. The page checked is the one the build writes for installation.
#
#   bash check_man_page.sh <kelv.1> <path-to-kelv> <source-folder>
#
# Exit status 77 when neither man nor groff is installed (the test is then skipped).
set -u

if [[ $# -lt 3 ]]; then
    echo "usage: $0 <kelv.1> <path-to-kelv> <source-folder>" >&2
    exit 2
fi
PAGE=$1
KELV=$2
SOURCE=$(realpath -- "$3")

# The header's version and that of --about: both come from the project version.
page_version=$(sed -n -E '1s/^\.TH KELV 1 "[^"]*" "kelv ([^"]*)".*/\1/p' "$PAGE")
about_version=$("$KELV" --about | sed -n -E 's/^Version ([^,]*),.*/\1/p')
if [[ -z $page_version || $page_version != "$about_version" ]]; then
    echo "FAIL the man page's header names the version '$page_version', kelv --about '$about_version'"
    exit 1
fi
if ! command -v groff >/dev/null && ! command -v man >/dev/null; then
    echo "neither groff nor man is installed: the man page is not checked"
    exit 77
fi

failed=0
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if command -v groff >/dev/null; then
    if ! groff -man -Tutf8 -ww -z "$PAGE" 2>"$WORK/warnings" || [[ -s $WORK/warnings ]]; then
        echo "FAIL groff reports on $PAGE:"
        sed 's/^/  /' "$WORK/warnings"
        failed=1
    fi
    groff -man -Tascii "$PAGE" 2>/dev/null | sed 's/.\x08//g' >"$WORK/page.txt"
fi
if command -v man >/dev/null; then
    if ! LC_ALL=C MANWIDTH=80 man -l -P cat "$PAGE" >"$WORK/man.txt" 2>"$WORK/man.err"; then
        echo "FAIL man -l $PAGE:"
        sed 's/^/  /' "$WORK/man.err"
        failed=1
    fi
    [[ -s $WORK/page.txt ]] || sed 's/.\x08//g' "$WORK/man.txt" >"$WORK/page.txt"
fi

for section in NAME SYNOPSIS DESCRIPTION OPTIONS PARAMETERS OUTPUT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    if ! grep -q "^$section\$" "$WORK/page.txt"; then
        echo "FAIL the man page has no section $section"
        failed=1
    fi
done

# Every option of the usage text ("--mode (-m)" and so on) with its alias.
"$KELV" --help | sed -n -E 's/^\t(--[a-z-]+)( \((-[a-z])\))? .*/\1 \3/p' >"$WORK/options"
[[ -s $WORK/options ]] || { echo "FAIL no options found in kelv --help"; failed=1; }
while read -r option alias; do
    if ! grep -q -- "${option}" "$WORK/page.txt"; then
        echo "FAIL the man page does not describe $option"
        failed=1
    fi
    if [[ -n $alias ]] && ! grep -q -- "${alias}[ ,]" "$WORK/page.txt"; then
        echo "FAIL the man page does not give the alias $alias of $option"
        failed=1
    fi
done <"$WORK/options"

# Every example runs as shown, from the top folder of the source tree; the debugger
# example is answered with "continue".
mkdir -p "$WORK/bin"
ln -s "$(realpath -- "$KELV")" "$WORK/bin/kelv"
examples=0
while IFS= read -r command; do
    examples=$((examples + 1))
    if ! output=$(cd "$SOURCE" && PATH="$WORK/bin:$PATH" bash -c "$command" <<<"c" 2>&1) || [[ -z $output ]]; then
        echo "FAIL the example does not run: $command"
        sed 's/^/  /' <<<"$output"
        failed=1
    fi
done < <(sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/d;s/\\-/-/g;p}' "$PAGE")
((examples > 0)) || { echo "FAIL no examples found in $PAGE"; failed=1; }

if ((failed)); then
    exit 1
fi
echo "man page: version $page_version as in kelv --about, formatted without warnings, every option of kelv --help described, $examples examples run"
