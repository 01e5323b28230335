#!/usr/bin/env bash
# check_debian_package.sh: builds the Debian source and binary packages with dpkg-buildpackage,
# as Debian builds them, from a copy of the tree that looks used: the files git knows, plus
# the build folders, npm packages and corpora that ./run, ./test and ./run web leave beside
# them, none of which may reach the source package. lintian on the .changes must report no
# error and no warning; a second binary build elsewhere (another folder, umask and time zone,
# tests off) must give identical packages; then checks what each package holds, unpacks them
# and runs the autopkgtests against the unpacked packages.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
work=$WORK
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# copy_tree DIR: the files git knows (as a clean clone has them, uncommitted changes included)
copy_tree() {
    mkdir -p "$1"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf -) | tar -xf - -C "$1"
}

echo "-- dpkg-buildpackage from a used tree"
tree=$work/console-programs
copy_tree "$tree"
# What a clean clone's source package holds: every file but those dpkg-source leaves out by
# default (.gitignore among them).
(cd "$tree" && find . ! -type d | sed 's|^\./||' | grep -v '\(^\|/\)\.gitignore$' | sort) >"$work/tree-files"
for leftover in build/CMakeCache.txt build/bin/lotto build-sanitize/CMakeCache.txt \
    build-web/site/lotto.wasm build-windows/bin/lotto.exe build-fuzz/corpus/fuzz_keys/a \
    fuzz-corpus/fuzz_keys/a web/node_modules/puppeteer-core/package.json; do
    mkdir -p "$tree/$(dirname "$leftover")"
    echo leftover >"$tree/$leftover"
done
log=$work/build.log
if ! (cd "$tree" && dpkg-buildpackage -us -uc) >"$log" 2>&1; then
    tail -60 "$log"
    fail "dpkg-buildpackage failed"
fi
source_tarball=$(ls "$work"/console-programs_*.tar.*)
tar -tf "$source_tarball" | grep -v '/$' | sed 's|^[^/]*/||' | sort >"$work/tarball-files"
diff -u "$work/tree-files" "$work/tarball-files" >&2 ||
    fail "the source package holds other files than the tree's own (above: + is extra)"
grep -q 'tests passed' "$log" || fail "the package build ran no unit tests"
changes=$(ls "$work"/console-programs_*.changes)
programs_deb=$(ls "$work"/console-programs_*.deb)
dev_deb=$(ls "$work"/libconsole-dev_*.deb)
ls "$work"/console-programs-dbgsym_*.deb >/dev/null || fail "no debug symbols package"
grep -q 'session_bench' "$log" && fail "the package build built the benchmark"

echo "-- a second binary build: another folder, umask and time zone, without tests"
mkdir "$work/again"
copy_tree "$work/again/console-programs"
if ! (cd "$work/again/console-programs" && umask 0002 &&
    TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b) \
    >"$work/again.log" 2>&1; then
    tail -60 "$work/again.log"
    fail "the second dpkg-buildpackage failed"
fi
grep -q 'gtest\|unit_tests\|tests/CMakeFiles' "$work/again.log" && fail "tests were built under nocheck"
for deb in "$work"/*.deb; do
    cmp -s "$deb" "$work/again/$(basename "$deb")" ||
        fail "not reproducible: $(basename "$deb") differs between two builds"
done

echo "-- lintian"
# Every error and warning fails; an override would need a comment saying why it does not apply.
lintian_status=0
lintian_said=$(lintian --fail-on error,warning --tag-display-limit 0 "$changes" 2>&1) ||
    lintian_status=$?
lintian_said=$(grep -v '^running with root privileges' <<<"$lintian_said" || true)
[ "$lintian_status" -eq 0 ] && [ -z "$lintian_said" ] || fail "lintian: $lintian_said"

echo "-- what each package holds"
programs=(bin/transfer games/guess games/lotto)
man_pages=(
    share/man/man1/transfer.1.gz share/man/man1/guess.1.gz share/man/man1/lotto.1.gz
    share/man/de/man1/transfer.1.gz share/man/de/man1/guess.1.gz share/man/de/man1/lotto.1.gz
)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
development=(
    "lib/$multiarch/libconsole.a"
    include/console/console.h include/console/core/number.h include/console/core/output_target.h
    include/console/core/program_variables.h include/console/core/text.h
    "lib/$multiarch/cmake/console/consoleConfig.cmake"
    "lib/$multiarch/cmake/console/consoleConfigVersion.cmake"
    "lib/$multiarch/cmake/console/consoleTargets.cmake"
    "lib/$multiarch/pkgconfig/console.pc"
    share/man/man3/console.3.gz
    share/doc/libconsole-dev/examples/einmaleins.cpp share/doc/libconsole-dev/examples/CMakeLists.txt
)
package_holds() {
    local deb=$1 name=$2
    shift 2
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/deb-files"
    for file in "$@" "share/doc/$name/copyright" "share/doc/$name/changelog.gz"; do
        grep -qx "/usr/$file" "$work/deb-files" || fail "not in $name: /usr/$file"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$deb is not $name"
}
package_holds "$programs_deb" console-programs "${programs[@]}" "${man_pages[@]}"
package_holds "$dev_deb" libconsole-dev "${development[@]}"
dpkg-deb -c "$programs_deb" | grep -q 'libconsole.a\|include/' && fail "console-programs holds development files"
dpkg-deb -c "$dev_deb" | grep -q 'games/\|bin/' && fail "libconsole-dev holds the programs"
[ "$(dpkg-deb -f "$programs_deb" Section)" = utils ] || fail "console-programs is not in utils"
dpkg-deb -f "$programs_deb" Suggests | grep -q cups-client || fail "console-programs does not suggest cups-client"
[ "$(dpkg-deb -f "$dev_deb" Section)" = libdevel ] || fail "libconsole-dev is not in libdevel"
# Debian's own C++ runtime, not a copy linked in.
dpkg-deb -f "$programs_deb" Depends | grep -q 'libstdc++6' ||
    fail "the programs do not use Debian's C++ runtime: Depends: $(dpkg-deb -f "$programs_deb" Depends)"
dpkg-deb -f "$dev_deb" Depends | grep -q console-programs && fail "libconsole-dev depends on the programs"
# grep reads the whole file: one that stopped at its match would leave tar writing into a
# closed pipe, a failure of the pipeline that says nothing about the file.
dpkg-deb --fsys-tarfile "$programs_deb" | tar -xOf - ./usr/share/doc/console-programs/copyright |
    grep '^License: Expat' >/dev/null || fail "the copyright file does not say MIT (Expat)"

# One version everywhere: the project's, the changelog's, the manual pages' footers.
version=$(sed -n 's/^project(console_programs VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(cd "$source_dir" && dpkg-parsechangelog -S Version)" = "$version" ] ||
    fail "debian/changelog's version is not the project's $version"
dpkg -x "$programs_deb" "$work/root"
for page in "$work"/root/usr/share/man/man1/*.1.gz "$work"/root/usr/share/man/de/man1/*.1.gz; do
    zcat "$page" | head -1 | grep -q "\"console programs $version\"" ||
        fail "$(basename "$page") does not carry version $version: $(zcat "$page" | head -1)"
done
for program in "${programs[@]}"; do
    file "$work/root/usr/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
dpkg -x "$dev_deb" "$work/root"
"$source_dir/tests/package/check_program_sizes.sh" "$work/root/usr/bin" "$work/root/usr/games"
# man finds the compressed pages, in English and in German.
MANPATH="$work/root/usr/share/man" man -w transfer | grep -q 'man1/transfer.1.gz$' ||
    fail "man does not find transfer(1)"
LANGUAGE=de MANPATH="$work/root/usr/share/man" man -L de -w transfer | grep -q 'de/man1/transfer.1.gz$' ||
    fail "man does not find the German transfer(1)"

echo "-- the autopkgtests, against the unpacked packages"
for test in $(sed -n 's/^Tests: *//p' "$source_dir/debian/tests/control"); do
    CONSOLE_ROOT="$work/root" "$source_dir/debian/tests/$test" ||
        fail "autopkgtest $test failed"
done
echo "Debian package checks passed: $(cd "$work" && ls ./*.deb ./*.changes | tr '\n' ' ')"
