#!/usr/bin/env bash
# web/build.sh [SITE_DIR]: builds the web edition into SITE_DIR (build-web/site): the three
# programs with Emscripten, a font cut down to the 256 glyphs of code page 437, and the
# pages. The result is a folder of static files.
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
cmake --build build-web --target transfer guess lotto >&2

echo "-- the site in $site" >&2
rm -rf "$site"
mkdir -p "$site"
cp web/site.css web/index.html web/manifest.webmanifest "$site/"
# The page's modules, bundled and minified by esbuild: a program's page loads one script (one
# request, not ten in a row, and a third of the bytes on a slow line); the start page its
# offline copy's. Classic scripts, not modules: a page opened from a file runs no module,
# and must still say that it needs a server. UTF-8 kept as such, and no eval (the page's
# Content-Security-Policy forbids it).
bundle() {
    esbuild "web/$1" --bundle --minify --format=iife --target=es2020 --charset=utf8 \
        --legal-comments=none --log-level=warning --outfile="$site/$2"
}
bundle page.js program-page.js
bundle offline.js offline.js
declare -A titles=([transfer]="Überweisungsauftrag" [guess]="Zahlenraten" [lotto]="Lottozahlen")
for program in transfer guess lotto; do
    cp "build-web/bin/$program.js" "build-web/bin/$program.wasm" "$site/"
    sheet=""
    [ "$program" = transfer ] && sheet=$(cat web/sheet.html)
    PROGRAM=$program TITLE=${titles[$program]} SHEET=$sheet /usr/bin/python3 - web/program.html \
        "$site/$program.html" <<'PY'
import os, sys
text = open(sys.argv[1], encoding='utf-8').read()
for key in ('PROGRAM', 'TITLE', 'SHEET'):
    text = text.replace('@' + key + '@', os.environ[key])
open(sys.argv[2], 'w', encoding='utf-8').write(text)
PY
done

# The licenses of what the site ships: ours and the font's (from the copyright file of the
# Debian package the font comes from: the part for the fonts themselves).
/usr/bin/python3 - web/licenses.html "$site/licenses.html" LICENSE \
    /usr/share/doc/fonts-dejavu-core/copyright <<'PY'
import html, sys
template, output, project, dejavu = sys.argv[1:]
lines, inside = [], False
for line in open(dejavu, encoding='utf-8').read().splitlines():
    if line.startswith('Files: '):
        inside = line == 'Files: *'
        continue
    if not inside:
        continue
    if line.startswith((' ', '\t')):
        line = line[1:]
        lines.append('' if line == '.' else line)
    else:
        lines.append(line)
font = '\n'.join(lines).strip()
if 'Bitstream' not in font:
    sys.exit('no font license found in ' + dejavu)
text = open(template, encoding='utf-8').read()
text = text.replace('@PROJECT@', html.escape(open(project, encoding='utf-8').read().strip()))
text = text.replace('@DEJAVU@', html.escape(font))
open(output, 'w', encoding='utf-8').write(text)
PY

# Every glyph of code page 437 (codes 1 to 31 and 127 show as symbols), nothing else.
glyphs=$(/usr/bin/python3 -c '
low = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
text = " " + low + "".join(map(chr, range(0x21, 0x7f))) + "⌂" + bytes(range(128, 256)).decode("cp437")
print(",".join("U+%04X" % ord(c) for c in sorted(set(text))))')
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf --unicodes="$glyphs" \
    --flavor=woff2 --layout-features='' --no-hinting --desubroutinize --drop-tables+=FFTM \
    --output-file="$site/cp437-mono.woff2"
# The app's icons, drawn here: a blue PC screen with lines of text and the cursor.
/usr/bin/python3 - "$site" <<'PY'
import struct, sys, zlib
def icon(size, path):
    blue, grey, white, yellow = (0, 0, 170), (170, 170, 170), (255, 255, 255), (255, 255, 85)
    unit = size / 16
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            u, v = x / unit, y / unit
            colour = blue
            # Four lines of text, of different lengths, and the cursor after the last.
            for line, length in ((0, 11), (1, 8), (2, 12), (3, 6)):
                top = 3.5 + line * 2.5
                if top <= v < top + 1.2 and 2.5 <= u < 2.5 + length:
                    colour = white if line == 0 else grey
            if 11 <= v < 12.2 and 9 <= u < 10.5:
                colour = yellow
            row += bytes(colour)
        rows.append(b"\0" + bytes(row))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)
for size in (192, 512):
    icon(size, f"{sys.argv[1]}/icon-{size}.png")
PY

# The service worker keeps every file of the site, each checked against its digest; its
# cache is named after their contents, so a changed site is a new version.
/usr/bin/python3 web/stamp-service-worker.py web/service-worker.js "$site"
# Every text file also pre-compressed, brotli and gzip, for servers that send the best one
# the browser accepts (web/serve.mjs does; README: hosting notes). Fixed times, so a build
# gives the same bytes again.
/usr/bin/python3 - "$site" <<'PY'
import brotli, gzip, os, sys
site = sys.argv[1]
for name in sorted(os.listdir(site)):
    if not name.endswith(('.html', '.js', '.css', '.wasm', '.webmanifest')):
        continue
    data = open(os.path.join(site, name), 'rb').read()
    open(os.path.join(site, name + '.br'), 'wb').write(brotli.compress(data, quality=11))
    open(os.path.join(site, name + '.gz'), 'wb').write(gzip.compress(data, compresslevel=9, mtime=0))
PY
echo "site ready: $site" >&2
