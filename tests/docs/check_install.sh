#!/usr/bin/env bash
# `cmake --install` puts kelv into PREFIX/bin and its man page (the one the build
# wrote, with the version in its header) into PREFIX/share/man/man1, and the
# installed tool runs.
#
#   bash check_install.sh <cmake> <build-folder> <source-folder>
set -u

if [[ $# -lt 3 ]]; then
    echo "usage: $0 <cmake> <build-folder> <source-folder>" >&2
    exit 2
fi
CMAKE=$1
BUILD=$2
SOURCE=$3
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT

failed=0
if ! "$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$PREFIX.log" 2>&1; then
    echo "FAIL cmake --install:"
    sed 's/^/  /' "$PREFIX.log"
    rm -f "$PREFIX.log"
    exit 1
fi
rm -f "$PREFIX.log"

if [[ ! -x $PREFIX/bin/kelv ]]; then
    echo "FAIL no executable $PREFIX/bin/kelv"
    failed=1
elif [[ $("$PREFIX/bin/kelv" --language=KASM --output=sum "$SOURCE/examples/sum.kasm" -- n=10) != 55 ]]; then
    echo "FAIL the installed kelv does not run examples/sum.kasm"
    failed=1
fi
if ! cmp -s "$PREFIX/share/man/man1/kelv.1" "$BUILD/kelv.1"; then
    echo "FAIL $PREFIX/share/man/man1/kelv.1 is not the man page of the build, $BUILD/kelv.1"
    failed=1
elif command -v man >/dev/null && ! MANPATH="$PREFIX/share/man" MANWIDTH=80 man -P cat kelv 2>&1 | grep -q '^NAME'; then
    echo "FAIL man kelv does not find the installed page"
    failed=1
fi
installed=$(cd "$PREFIX" && find . -type f | sort | tr '\n' ' ')
if [[ $installed != "./bin/kelv ./share/man/man1/kelv.1 " ]]; then
    echo "FAIL unexpected installed files: $installed"
    failed=1
fi

if ((failed)); then
    exit 1
fi
echo "install: bin/kelv and share/man/man1/kelv.1 in place, the installed kelv runs"
