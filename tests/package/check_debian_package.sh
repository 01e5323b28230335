#!/usr/bin/env bash
# check_debian_package.sh: builds the Debian source and binary packages from a clean copy of
# the tree (the files git knows, as a clean clone has them) with dpkg-buildpackage, as Debian
# builds them; lintian on the .changes must report no error and no warning; then checks what
# each package holds, unpacks them and runs the autopkgtests against the unpacked programs.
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

echo "-- dpkg-buildpackage from a clean copy of the tree"
mkdir "$work/console-programs"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$work/console-programs"
log=$work/build.log
if ! (cd "$work/console-programs" && dpkg-buildpackage -us -uc) >"$log" 2>&1; then
    tail -60 "$log"
    fail "dpkg-buildpackage failed"
fi
grep -q 'tests passed' "$log" || fail "the package build ran no unit tests"
changes=$(ls "$work"/console-programs_*.changes)
programs_deb=$(ls "$work"/console-programs_*.deb)
dev_deb=$(ls "$work"/libconsole-dev_*.deb)
ls "$work"/console-programs-dbgsym_*.deb >/dev/null || fail "no debug symbols package"
ls "$work"/console-programs_*.tar.* >/dev/null || fail "no source package"

echo "-- lintian"
# Every error and warning fails; an override would need a comment saying why it does not apply.
lintian_status=0
lintian_said=$(lintian --fail-on error,warning --tag-display-limit 0 "$changes" 2>&1) ||
    lintian_status=$?
lintian_said=$(grep -v '^running with root privileges' <<<"$lintian_said" || true)
[ "$lintian_status" -eq 0 ] && [ -z "$lintian_said" ] || fail "lintian: $lintian_said"

echo "-- what each package holds"
programs=(games/transfer games/guess games/lotto)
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
dpkg-deb -c "$dev_deb" | grep -q 'games/' && fail "libconsole-dev holds the programs"
[ "$(dpkg-deb -f "$programs_deb" Section)" = games ] || fail "console-programs is not in games"
[ "$(dpkg-deb -f "$dev_deb" Section)" = libdevel ] || fail "libconsole-dev is not in libdevel"
dpkg-deb -f "$programs_deb" Depends | grep -q 'libc6' ||
    fail "Depends not computed: $(dpkg-deb -f "$programs_deb" Depends)"
dpkg-deb -f "$dev_deb" Depends | grep -q console-programs && fail "libconsole-dev depends on the programs"
dpkg-deb --fsys-tarfile "$programs_deb" | tar -xOf - ./usr/share/doc/console-programs/copyright |
    grep -q '^License: Expat' || fail "the copyright file does not say MIT (Expat)"

dpkg -x "$programs_deb" "$work/root"
for program in "${programs[@]}"; do
    file "$work/root/usr/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
"$source_dir/tests/package/check_program_sizes.sh" "$work/root/usr/games"
# man finds the compressed pages, in English and in German.
MANPATH="$work/root/usr/share/man" man -w transfer | grep -q 'man1/transfer.1.gz$' ||
    fail "man does not find transfer(1)"
LANGUAGE=de MANPATH="$work/root/usr/share/man" man -L de -w transfer | grep -q 'de/man1/transfer.1.gz$' ||
    fail "man does not find the German transfer(1)"

echo "-- the autopkgtests, against the unpacked programs"
for test in $(sed -n 's/^Tests: *//p' "$source_dir/debian/tests/control"); do
    CONSOLE_GAMES_DIR="$work/root/usr/games" "$source_dir/debian/tests/$test" ||
        fail "autopkgtest $test failed"
done
echo "Debian package checks passed: $(cd "$work" && ls ./*.deb ./*.changes | tr '\n' ' ')"
