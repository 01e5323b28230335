#!/usr/bin/env bash
# check_program_sizes.sh DIR...: each program (taken from the first DIR that holds it), stripped, stays within 400 KB, as built with
# -O2 (the plain build, and Debian's). The size is what a program costs to load and start; a
# header that pulls a large part of the C++ library in (iostreams and their locale
# machinery) shows here at once. (-O3 inlines more: a Release build's programs are larger.)
set -euo pipefail
limit=400000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for program in transfer guess lotto; do
    found=""
    for dir in "$@"; do
        [ -f "$dir/$program" ] && { found=$dir/$program; break; }
    done
    [ -n "$found" ] || { echo "${0##*/}: no $program in $*" >&2; exit 1; }
    strip -o "$work/$program" "$found"
    size=$(stat -c %s "$work/$program")
    if [ "$size" -gt "$limit" ]; then
        echo "${0##*/}: $program is $size bytes stripped, more than $limit" >&2
        status=1
    else
        echo "$program: $size bytes stripped (at most $limit)"
    fi
done
exit "$status"
