#!/usr/bin/env bash
# check_package.sh BUILD_DIR: what a user gets from a Release build and `cmake --install`.
# Installs into a temporary prefix and checks the tree, moves it and builds the example
# program from the package (CMake and pkg-config), plays it in tmux, and lints the manual
# pages. The Debian packages are checked by check_debian_package.sh.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
work=$WORK
TMUX_SOCKET="package-check-$$"
cleanup() {
    set +e  # every step runs, whatever failed
    tmux_stop
    rm -rf "$work"
}
trap cleanup EXIT
. "$source_dir/tests/lib/tmux_session.sh"

echo "-- install tree"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
programdir=$(cache_value CONSOLE_PROGRAM_DIR)
gamesdir=$(cache_value CONSOLE_GAMES_DIR)
programs=("$programdir/transfer" "$gamesdir/guess" "$gamesdir/lotto")
man_pages=(
    share/man/man1/transfer.1.gz share/man/man1/guess.1.gz share/man/man1/lotto.1.gz
    share/man/de/man1/transfer.1.gz share/man/de/man1/guess.1.gz share/man/de/man1/lotto.1.gz
)
development=(
    "$libdir/libconsole.a"
    include/console/console.h include/console/core/number.h include/console/core/output_target.h
    include/console/core/program_variables.h include/console/core/text.h
    "$libdir/cmake/console/consoleConfig.cmake" "$libdir/cmake/console/consoleConfigVersion.cmake"
    "$libdir/cmake/console/consoleTargets.cmake"
    "$libdir/pkgconfig/console.pc"
    share/man/man3/console.3.gz
)
expected=("${programs[@]}" "${man_pages[@]}" "${development[@]}")
for file in "${expected[@]}"; do
    [ -f "$work/prefix/$file" ] || fail "not installed: $file"
done
installed_headers=$(cd "$work/prefix/include/console" && find . -name '*.h' | wc -l)
[ "$installed_headers" -eq 5 ] || fail "installed headers beyond what console.h needs: $installed_headers"
# Every installed header must compile on its own, so none leans on a private one.
for header in $(cd "$work/prefix/include" && find console -name '*.h'); do
    echo "#include <$header>" | c++ -std=c++20 -fsyntax-only -I"$work/prefix/include" -x c++ - ||
        fail "$header does not compile on its own"
done
if grep -rIl -e "$build" -e "$source_dir" -e "$work" "$work/prefix" >/dev/null; then
    fail "absolute build paths in the install: $(grep -rIl -e "$build" -e "$source_dir" -e "$work" "$work/prefix")"
fi

echo "-- the example, built from the moved install"
mv "$work/prefix" "$work/moved"
cmake -S "$source_dir/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/moved" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/example" >/dev/null
PKG_CONFIG_PATH="$work/moved/$libdir/pkgconfig" c++ -o "$work/einmaleins-pc" \
    "$source_dir/examples/einmaleins.cpp" \
    $(PKG_CONFIG_PATH="$work/moved/$libdir/pkgconfig" pkg-config --cflags --libs console)

for program in "$work/example/einmaleins" "$work/einmaleins-pc"; do
    tmux_start "$program"
    wait_for "E I N M A L E I N S"
    for task in 1 2 3; do
        wait_for_count "^WIEVIEL IST" "$task"
        wait_for "^DEINE ANTWORT\? *$"
        question=$(screen | grep -E '^WIEVIEL IST' | tail -1)
        read -r a b <<<"$(sed -E 's/^WIEVIEL IST +([0-9]+) +MAL +([0-9]+).*/\1 \2/' <<<"$question")"
        # The third answer is wrong on purpose: the score must count only right ones.
        answer=$((a * b))
        [ "$task" -eq 3 ] && answer=$((answer + 1))
        send "$answer" Enter
    done
    wait_for "LEIDER FALSCH, ES SIND $((a * b))"
    wait_for "DU HAST 2 VON 3 AUFGABEN RICHTIG GELÖST\."
    wait_for "NOCH EINE RUNDE \(J/N\)\? *$"
    send n Enter
    status=$(wait_status)
    [ "$status" = 0 ] || fail "$(basename "$program") ended with status $status"
done

echo "-- manual pages"
for page in "$source_dir"/man/*.[13] "$source_dir"/man/de/*.[13]; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
done
# The exit status 1 reads as a list in every language: what a missing comma ran together once.
for page in "$source_dir"/man/de/*.1; do
    LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | tr -s ' \n' ' ' |
        grep -q 'kein /dev/tty, eines kleiner als 40 Spalten' ||
        fail "$page: the exit status 1 does not list /dev/tty and the size apart"
done
for page in "$source_dir"/man/*.1; do
    LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | tr -s ' \n' ' ' |
        grep -q 'no /dev/tty, one smaller than 40' ||
        fail "$page: the exit status 1 does not list /dev/tty and the size apart"
done

echo "install checks passed"
