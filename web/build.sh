#!/usr/bin/env bash
# web/build.sh [SITE_DIR]: builds the web edition into SITE_DIR (build-web/site): the three
# programs with Emscripten, then the site around them (web/build_site.py). The result is a
# folder of static files.
set -euo pipefail
cd "$(dirname "$0")/.."
site=${1:-build-web/site}
# Debian's Emscripten finds its JavaScript modules there when node is not Debian's own.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

echo "-- the programs, to WebAssembly" >&2
# CONSOLE_WEB_CMAKE_OPTIONS: more options, such as ./test's -DCONSOLE_WARNINGS_AS_ERRORS=ON.
generator=()
[ -f build-web/CMakeCache.txt ] || generator=(-G Ninja)
# shellcheck disable=SC2086
emcmake cmake -S . -B build-web "${generator[@]}" -DCMAKE_BUILD_TYPE=MinSizeRel \
    ${CONSOLE_WEB_CMAKE_OPTIONS:-} >/dev/null
cmake --build build-web --target transfer guess lotto web_tables >&2

echo "-- the site in $site" >&2
/usr/bin/python3 web/build_site.py build-web "$site"
echo "site ready: $site" >&2
